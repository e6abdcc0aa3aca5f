// The full-block transform in memory, both routes, both directions, for
// passwords of several lengths. Each iteration converts about 1 MiB of whole
// blocks; the figure to read is bytes_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cipher/format/block.h"
#include "cipher/format/block_plan.h"
#include "cipher/format/key.h"

namespace {

// A printable password of `length` characters, the same on every run.
std::string password_of(std::size_t length) {
  std::string p(length, 'a');
  for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
  return p;
}

struct Setup {
  explicit Setup(std::size_t password_length)
      : key(*cipher::Key::from_password(cipher::Password(password_of(password_length)))),
        block(key.block_length()) {
    // As many blocks as the stream conversion puts in one chunk.
    blocks = std::max<std::size_t>((std::size_t{1} << 20) / block, cipher::plan_group_blocks);
    if (blocks >= cipher::plan_group_blocks) blocks -= blocks % cipher::plan_group_blocks;
    table.assign(block, 0);
    cipher::draw_swap_table(key.seed(), table);
    data.resize(block * blocks);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  }

  cipher::Key key;
  std::size_t block;
  std::size_t blocks = 0;
  std::vector<std::uint32_t> table;
  std::vector<unsigned char> data;
};

void finish(benchmark::State& state, const Setup& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.block * s.blocks));
  state.counters["block"] = static_cast<double>(s.block);
}

// encode_block / decode_block in place, block after block.
void BM_Reference(benchmark::State& state, cipher::Direction direction) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (std::size_t k = 0; k < s.blocks; ++k) {
      const std::span<unsigned char> block(s.data.data() + k * s.block, s.block);
      direction == cipher::Direction::encode ? cipher::encode_block(s.key, block, s.table)
                                             : cipher::decode_block(s.key, block, s.table);
    }
    benchmark::DoNotOptimize(s.data.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

// The composed permutation and key row, all blocks in one pass.
void BM_Fast(benchmark::State& state, cipher::Direction direction) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  cipher::BlockPlan plan;
  plan.build(s.key, s.table, direction);
  std::vector<unsigned char> scratch(plan.scratch_size());
  std::vector<unsigned char> out(s.block * s.blocks);
  for (auto _ : state) {
    plan.convert(s.data.data(), out.data(), s.blocks, scratch.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

void password_lengths(benchmark::internal::Benchmark* b) {
  for (int length : {4, 7, 16, 64, 1000, 3000, 9000}) b->Arg(length);
  b->ArgName("password");
}

BENCHMARK_CAPTURE(BM_Reference, encode, cipher::Direction::encode)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Reference, decode, cipher::Direction::decode)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Fast, encode, cipher::Direction::encode)->Apply(password_lengths);
BENCHMARK_CAPTURE(BM_Fast, decode, cipher::Direction::decode)->Apply(password_lengths);

}  // namespace
