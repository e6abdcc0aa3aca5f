#include "cipher/converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
#include "cipher/chunk_pipeline.h"

namespace cipher {

namespace {

// Reads and writes go in chunks of whole blocks of about this size, so a large
// file costs few system calls and the plan converts many blocks per pass.
constexpr std::size_t chunk_target = std::size_t{1} << 20;
// The plan is fastest on groups of eight blocks, so a chunk holds at least
// eight where that stays below this size.
constexpr std::size_t chunk_limit = std::size_t{4} << 20;

std::size_t chunk_blocks(std::size_t b) {
  std::size_t blocks = chunk_target / b;
  if (blocks >= plan_group_blocks) return blocks - blocks % plan_group_blocks;
  if (plan_group_blocks * b <= chunk_limit) return plan_group_blocks;
  return blocks == 0 ? 1 : blocks;
}

}  // namespace

// What the first stream makes and every later one reuses. A run converts all
// its files with one key, so nothing here depends on the stream.
struct Converter::Parts : ChunkConversion {
  Parts(const Key& k, Direction d) : key(k), direction(d) {}
  ~Parts() override {
    zero_contents(table);
    zero_contents(short_table);
    zero_contents(block);
  }

  const Key& key;
  const Direction direction;
  std::vector<std::uint32_t> table;  // T(B)
  // Room for T(r), r < B. Only a stream's last chunk has a short block, so
  // only one thread at a time draws into it.
  mutable std::vector<std::uint32_t> short_table;
  BlockPlan plan;                           // fast route
  std::unique_ptr<ChunkPipeline> pipeline;  // fast route
  std::vector<unsigned char> block;         // reference route: the block converted in place

  // Full blocks by the plan, a short last block by the block transform with
  // T(r), drawn afresh.
  void convert(const unsigned char* in, unsigned char* out, std::size_t n,
               unsigned char* scratch) const override {
    const std::size_t b = plan.block_length();
    const std::size_t full = n / b;
    plan.convert(in, out, full, scratch);
    if (const std::size_t r = n - full * b; r > 0) {
      std::memcpy(out + full * b, in + full * b, r);
      const std::span<std::uint32_t> t(short_table.data(), r);
      draw_swap_table(key.seed(), t);
      const std::span<unsigned char> tail(out + full * b, r);
      direction == Direction::encode ? encode_block(key, tail, t) : decode_block(key, tail, t);
    }
  }

  std::size_t scratch_size() const override { return plan.scratch_size(); }
};

Converter::Converter(const Key& key, Direction direction, Route route, int workers)
    : key_(key), direction_(direction), route_(route), workers_(workers) {}

Converter::~Converter() = default;

namespace {

// The readable route: one read, one transform and one write per block, all on
// the calling thread.
ConversionResult block_by_block(const Key& key, Direction direction, std::span<unsigned char> block,
                                std::span<const std::uint32_t> full_table,
                                std::span<std::uint32_t> short_table, ByteSource& in, ByteSink& out,
                                const ProgressCallback& progress) {
  ConversionResult result;
  for (;;) {
    const std::ptrdiff_t got = read_fully(in, block.data(), block.size());
    if (got < 0) return result;
    const auto n = static_cast<std::size_t>(got);
    result.bytes_read += n;
    if (n == 0) break;
    std::span<const std::uint32_t> table = full_table;
    if (n < block.size()) {
      draw_swap_table(key.seed(), short_table.first(n));
      table = short_table.first(n);
    }
    if (direction == Direction::encode)
      encode_block(key, block.first(n), table);
    else
      decode_block(key, block.first(n), table);
    if (!out.write(block.data(), n)) return result;
    if (progress) progress(result.bytes_read);
    if (n < block.size()) break;  // a short block is the last
  }
  result.ok = true;
  return result;
}

}  // namespace

ConversionResult Converter::convert(ByteSource& in, ByteSink& out,
                                    const ProgressCallback& progress) {
  if (!parts_) {
    // Everything is made before the first read, so that a failure to get
    // memory leaves both ends untouched; the next stream tries again.
    try {
      auto parts = std::make_unique<Parts>(key_, direction_);
      const std::size_t b = key_.block_length();
      parts->table.assign(b, 0);
      parts->short_table.assign(b, 0);
      draw_swap_table(key_.seed(), parts->table);
      if (route_ == Route::reference) {
        parts->block.assign(b, 0);
      } else {
        parts->plan.build(key_, parts->table, direction_);
        parts->pipeline = std::make_unique<ChunkPipeline>(chunk_blocks(b) * b, *parts);
      }
      parts_ = std::move(parts);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  Parts& p = *parts_;
  if (route_ == Route::reference)
    return block_by_block(key_, direction_, p.block, p.table, p.short_table, in, out, progress);

  return p.pipeline->run(in, out, progress, workers_);
}

}  // namespace cipher
