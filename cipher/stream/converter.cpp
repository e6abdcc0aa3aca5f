#include "cipher/stream/converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "cipher/format/block.h"
#include "cipher/format/block_plan.h"
#include "cipher/format/secret_memory.h"
#include "cipher/format/short_block.h"
#include "cipher/stream/chunk_pipeline.h"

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
// its files with one key, so nothing here depends on a stream's bytes.
struct Converter::Parts : ChunkConversion {
  Parts(const Key& k, Direction d) : key(k), direction(d) {}
  ~Parts() override {
    zero_contents(table);
    zero_contents(short_table);
    zero_contents(short_row);
    zero_contents(block);
  }

  const Key& key;
  const Direction direction;
  std::vector<std::uint32_t> table;         // T(B)
  BlockPlan plan;                           // fast route
  std::unique_ptr<ChunkPipeline> pipeline;  // fast route
  std::vector<unsigned char> block;         // reference route: the block converted in place

  // The short last block. A run's files mostly share one size, so its length
  // tends to repeat from stream to stream; the table drawn for it and a plan
  // for it are kept for the next. Only one thread at a time touches these
  // without a lock: a chunk holds whole blocks and is read full except at the
  // end of the input, so only a stream's last chunk has a short block, and the
  // pipeline joins every thread of a stream before the next stream begins.
  mutable std::vector<std::uint32_t> short_table;  // room for T(r), r < B
  std::vector<unsigned char> short_row;            // fast route: the password stream, r < B
  mutable std::size_t short_table_length = 0;      // r of the T(r) it holds; 0: none
  mutable BlockPlan short_plan;

  // Full blocks by the plan, a short last block as convert_short says.
  void convert(const unsigned char* in, unsigned char* out, std::size_t n,
               unsigned char* scratch) const override {
    const std::size_t b = plan.block_length();
    const std::size_t full = n / b;
    plan.convert(in, out, full, scratch);
    if (const std::size_t r = n - full * b; r > 0) convert_short(in + full * b, out + full * b, r);
  }

  // A length that the plan was not made for goes through the block transform
  // with T(r), drawn afresh and kept. When the next such block has the same
  // length, the kept T(r) becomes the plan (replacing the one before), which
  // serves every later block of that length. Building a plan costs about as
  // much as drawing a table and transforming once (one and a half transforms),
  // so a length that never repeats costs what it did before plans were kept.
  void convert_short(const unsigned char* in, unsigned char* out, std::size_t r) const {
    // One block never reaches the grouped kernel, so the plan needs no scratch.
    if (short_plan.block_length() == r) {
      short_plan.convert(in, out, 1, nullptr);
      return;
    }
    const std::span<std::uint32_t> t(short_table.data(), r);
    if (short_table_length == r) {
      try {
        short_plan.build(key, t, direction);
        short_plan.convert(in, out, 1, nullptr);
        return;
      } catch (const std::bad_alloc&) {
        // The table is intact: the block transform below serves this block.
      }
    } else {
      draw_swap_table_fast(key.seed(), t);
      short_table_length = r;
    }
    std::memcpy(out, in, r);
    transform_with_row(short_row, std::span<unsigned char>(out, r), t, direction);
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

void Converter::prepare() {
  if (parts_) return;
  auto parts = std::make_unique<Parts>(key_, direction_);
  const std::size_t b = key_.block_length();
  parts->table.assign(b, 0);
  parts->short_table.assign(b, 0);
  draw_swap_table(key_.seed(), parts->table);
  if (route_ == Route::reference) {
    parts->block.assign(b, 0);
  } else {
    parts->plan.build(key_, parts->table, direction_);
    parts->short_row.assign(b - 1, 0);
    fill_stream_row(key_, parts->short_row);
    parts->pipeline = std::make_unique<ChunkPipeline>(chunk_blocks(b) * b, *parts);
  }
  parts_ = std::move(parts);
}

ConversionResult Converter::convert(ByteSource& in, ByteSink& out,
                                    const ProgressCallback& progress) {
  // Everything is made before the first read, so that a failure to get
  // memory leaves both ends untouched; the next stream tries again.
  try {
    prepare();
  } catch (const std::bad_alloc&) {
    return {};
  }
  Parts& p = *parts_;
  ProgressCallback observed;
  if (observer_)
    observed = [&](std::uint64_t done) {
      observer_(done);
      if (progress) progress(done);
    };
  const ProgressCallback& report = observer_ ? observed : progress;
  if (route_ == Route::reference)
    return block_by_block(key_, direction_, p.block, p.table, p.short_table, in, out, report);

  return p.pipeline->run(in, out, report, workers_);
}

}  // namespace cipher
