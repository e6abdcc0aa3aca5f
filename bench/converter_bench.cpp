// The whole fast route in memory, from a source that copies out of memory into
// a sink that only looks at the first byte of every write. BM_Converter: 64 MiB
// through Converter::convert with 0 to 6 worker threads; it shows what the
// workers add where nothing waits for a disk; the figure to read is
// bytes_per_second. BM_SmallStreams: one small stream per iteration through
// one converter, as a run over many small files does; read the time per
// iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/stream/converter.h"

namespace {

constexpr std::size_t input_size = std::size_t{64} << 20;

class MemoryInput : public cipher::ByteSource {
 public:
  explicit MemoryInput(const std::vector<unsigned char>& data)
      : MemoryInput(data.data(), data.size()) {}
  MemoryInput(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, size_ - at_);
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class DiscardingOutput : public cipher::ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data[0] + size);
    return true;
  }
};

std::string password_of(std::size_t length) {
  std::string p(length, 'a');
  for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
  return p;
}

void BM_Converter(benchmark::State& state, cipher::Direction direction) {
  const auto key = cipher::Key::from_password(cipher::Password(password_of(state.range(1))));
  cipher::Converter converter(*key, direction, cipher::Route::fast,
                              static_cast<int>(state.range(0)));
  std::vector<unsigned char> data(input_size);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  for (auto _ : state) {
    MemoryInput in(data);
    DiscardingOutput out;
    if (!converter.convert(in, out).ok) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}

void workers_and_passwords(benchmark::internal::Benchmark* b) {
  for (int password : {7, 1000})
    for (int workers = 0; workers <= 6; ++workers) b->Args({workers, password});
  b->ArgNames({"workers", "password"});
  b->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Converter, encode, cipher::Direction::encode)->Apply(workers_and_passwords);
BENCHMARK_CAPTURE(BM_Converter, decode, cipher::Direction::decode)->Apply(workers_and_passwords);

// "sunfish" makes blocks of 768 bytes: a stream of 1024 is one full block and
// a short one of 256, every time the same; 768 is the full block alone.
void BM_SmallStreams(benchmark::State& state, cipher::Direction direction) {
  const auto key = cipher::Key::from_password(cipher::Password("sunfish"));
  cipher::Converter converter(*key, direction);
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> data(size);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  for (auto _ : state) {
    MemoryInput in(data);
    DiscardingOutput out;
    if (!converter.convert(in, out).ok) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK_CAPTURE(BM_SmallStreams, encode, cipher::Direction::encode)
    ->ArgName("bytes")
    ->Arg(768)
    ->Arg(1024);
BENCHMARK_CAPTURE(BM_SmallStreams, decode, cipher::Direction::decode)
    ->ArgName("bytes")
    ->Arg(768)
    ->Arg(1024);

// Streams of 1 to 32 KiB, the sizes of bench/tree_speed.sh's trees (drawn with
// a fixed seed), one per iteration through one converter with that script's
// password (blocks of 1245 bytes): a run over a tree of small files, where a
// short last block of a new length ends nearly every stream and most streams
// hold fewer full blocks than the plan converts together. Read the time per
// iteration.
void BM_TreeStreams(benchmark::State& state, cipher::Direction direction) {
  const auto key = cipher::Key::from_password(cipher::Password("sunfish-tree"));
  cipher::Converter converter(*key, direction);
  std::vector<std::size_t> sizes(1024);
  std::uint32_t draw = 20270103;
  for (std::size_t& s : sizes) {
    draw = draw * 1103515245u + 12345u;
    s = 1024 + (draw >> 8) % (32768 - 1024 + 1);
  }
  std::vector<unsigned char> data(32768);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  std::size_t next = 0, bytes = 0;
  for (auto _ : state) {
    const std::size_t size = sizes[next++ % sizes.size()];
    MemoryInput in(data.data(), size);
    DiscardingOutput out;
    if (!converter.convert(in, out).ok) state.SkipWithError("conversion failed");
    bytes += size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(BM_TreeStreams, encode, cipher::Direction::encode);
BENCHMARK_CAPTURE(BM_TreeStreams, decode, cipher::Direction::decode);

}  // namespace
