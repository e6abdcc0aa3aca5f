// The full-block transform in memory, both routes, both directions, for
// passwords of several lengths. Each iteration converts about 1 MiB of whole
// blocks; the figure to read is bytes_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
#include "cipher/stream.h"

namespace {

// A printable password of `length` characters, the same on every run.
std::string password_of(std::size_t length) {
  std::string p(length, 'a');
  for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
  return p;
}

struct Setup {
  std::string password;
  std::size_t block = 0;
  std::size_t blocks = 0;
  std::vector<std::int32_t> table;
  std::vector<unsigned char> data;
};

Setup prepare(std::size_t password_length) {
  Setup s;
  s.password = password_of(password_length);
  cipher::psw = s.password.c_str();
  cipher::pswsum();
  s.block = static_cast<std::size_t>(cipher::ipsw);
  // As many blocks as the stream conversion puts in one chunk.
  s.blocks = std::max<std::size_t>((std::size_t{1} << 20) / s.block, 1);
  if (s.blocks >= cipher::plan_group_blocks) s.blocks -= s.blocks % cipher::plan_group_blocks;
  s.table.assign(s.block + 1, 0);
  cipher::raar = s.table.data();
  cipher::draw_swap_table(cipher::ipsw);
  s.data.resize(s.block * s.blocks + 1);
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<unsigned char>(i * 31);
  return s;
}

void finish(benchmark::State& state, const Setup& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.block * s.blocks));
  state.counters["block"] = static_cast<double>(s.block);
  cipher::raar = nullptr;
  cipher::inarpr = nullptr;
}

// reloc1_encode / reloc2_decode in place, block after block.
void BM_Reference(benchmark::State& state, int encode) {
  Setup s = prepare(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (std::size_t k = 0; k < s.blocks; ++k) {
      cipher::inarpr = s.data.data() + k * s.block;  // the block counts from 1
      cipher::ipsw = static_cast<std::int32_t>(s.block);
      encode ? cipher::reloc1_encode() : cipher::reloc2_decode();
    }
    benchmark::DoNotOptimize(s.data.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

// The composed permutation and key row, all blocks in one pass.
void BM_Fast(benchmark::State& state, int encode) {
  Setup s = prepare(static_cast<std::size_t>(state.range(0)));
  cipher::BlockPlan plan;
  cipher::make_block_plan(plan, s.table.data(), s.block, encode);
  std::vector<unsigned char> out(s.block * s.blocks);
  for (auto _ : state) {
    cipher::convert_blocks(plan, s.data.data() + 1, out.data(), s.blocks);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

void password_lengths(benchmark::internal::Benchmark* b) {
  for (int length : {4, 7, 16, 64, 1000}) b->Arg(length);
  b->ArgName("password");
}

BENCHMARK_CAPTURE(BM_Reference, encode, 1)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Reference, decode, 0)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Fast, encode, 1)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Fast, decode, 0)->Apply(password_lengths);

}  // namespace
