#include "cipher/converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
#include "cipher/chunk_buffer.h"
#include "cipher/chunk_writer.h"

namespace cipher {

namespace {

// Reads and writes go in chunks of whole blocks of about this size, so a large
// file costs few system calls and the plan converts many blocks per pass.
constexpr std::size_t chunk_target = std::size_t{1} << 20;

std::size_t chunk_blocks(std::size_t b) {
  std::size_t blocks = chunk_target / b;
  if (blocks >= plan_group_blocks) blocks -= blocks % plan_group_blocks;
  return blocks == 0 ? 1 : blocks;
}

}  // namespace

// What the first stream makes and every later one reuses. A run converts all
// its files with one key, so nothing here depends on the stream.
struct Converter::Parts {
  std::vector<std::uint32_t> table;        // T(B)
  std::vector<std::uint32_t> short_table;  // room for T(r), r < B
  BlockPlan plan;                          // fast route
  std::vector<unsigned char> scratch;      // the plan's working memory
  std::vector<unsigned char> block;        // reference route: the block converted in place
  ChunkBuffer input;                       // fast route: the chunk read
  ChunkBuffer output[2];                   // converted chunks, one written while the other fills

  ~Parts() {
    zero_contents(table);
    zero_contents(short_table);
    zero_contents(scratch);
    zero_contents(block);
  }

  // Converts the n bytes of `in` to `out`: full blocks by the plan, a short
  // last block by the block transform with T(r), drawn afresh.
  void convert_chunk(const Key& key, Direction direction, const unsigned char* in,
                     unsigned char* out, std::size_t n) {
    const std::size_t b = plan.block_length();
    const std::size_t full = n / b;
    plan.convert(in, out, full, scratch.data());
    if (const std::size_t r = n - full * b; r > 0) {
      std::memcpy(out + full * b, in + full * b, r);
      convert_short_block(key, direction, {out + full * b, r});
    }
  }

  void convert_short_block(const Key& key, Direction direction, std::span<unsigned char> data) {
    const std::span<std::uint32_t> t(short_table.data(), data.size());
    draw_swap_table(key.seed(), t);
    if (direction == Direction::encode)
      encode_block(key, data, t);
    else
      decode_block(key, data, t);
  }
};

Converter::Converter(const Key& key, Direction direction, Route route)
    : key_(key), direction_(direction), route_(route) {}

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
      auto parts = std::make_unique<Parts>();
      const std::size_t b = key_.block_length();
      parts->table.assign(b, 0);
      parts->short_table.assign(b, 0);
      draw_swap_table(key_.seed(), parts->table);
      if (route_ == Route::reference) {
        parts->block.assign(b, 0);
      } else {
        parts->plan.build(key_, parts->table, direction_);
        parts->scratch.assign(parts->plan.scratch_size(), 0);
        const std::size_t chunk = chunk_blocks(b) * b;
        parts->input = ChunkBuffer(chunk);
        parts->output[0] = ChunkBuffer(chunk);
        parts->output[1] = ChunkBuffer(chunk);
      }
      parts_ = std::move(parts);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  Parts& p = *parts_;
  if (route_ == Route::reference)
    return block_by_block(key_, direction_, p.block, p.table, p.short_table, in, out, progress);

  ConversionResult result;
  bool ended = false;
  ChunkWriter writer(out);
  const std::size_t chunk = p.input.size();
  for (int turn = 0; !writer.failed(); turn ^= 1) {
    const std::ptrdiff_t got = read_fully(in, p.input.data(), chunk);
    if (got < 0) break;
    const auto n = static_cast<std::size_t>(got);
    result.bytes_read += n;
    if (n == 0) {
      ended = true;
      break;
    }
    p.input.mark_used(n);
    ChunkBuffer& converted = p.output[turn];
    converted.mark_used(n);
    p.convert_chunk(key_, direction_, p.input.data(), converted.data(), n);
    // An input of one chunk is written in line: a thread would cost more than
    // it saves on the many small files of a run.
    const bool last = n < chunk;
    if (!last) writer.start_helper();
    if (!writer.write(converted.data(), n)) break;
    if (progress) progress(result.bytes_read);
    if (last) {
      ended = true;
      break;
    }
  }
  result.ok = writer.finish() && ended;
  return result;
}

}  // namespace cipher
