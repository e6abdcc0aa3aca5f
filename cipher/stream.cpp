#include "cipher/stream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
#include "cipher/chunk_writer.h"
#include "cipher/random.h"

namespace cipher {

void (*stream_progress)(std::uint64_t bytes_done) = nullptr;
bool stream_reference_route = false;

namespace {

// Reads and writes go in chunks of whole blocks of about this size, so a large
// file costs few system calls and the plan converts many blocks per pass.
constexpr std::size_t chunk_target = std::size_t{1} << 20;

void report(std::uint64_t done) {
  if (stream_progress) stream_progress(done);
}

// The readable route: one read, one transform and one write per block.
int convert_block_by_block(std::FILE* in, std::FILE* out, int encode) {
  int result = 0;
  std::vector<std::int32_t> table;
  std::vector<unsigned char> block;
  try {
    table.assign(static_cast<std::size_t>(ipsw) + 1, 0);
    block.assign(static_cast<std::size_t>(ipsw) + 1, 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  raar = table.data();
  inarpr = block.data();
  draw_swap_table(ipsw);

  std::uint64_t done = 0;
  std::size_t n = std::fread(inarpr + 1, 1, static_cast<std::size_t>(ipsw), in);
  while (n > 0) {
    if (n < static_cast<std::size_t>(ipsw)) {
      ipsw = static_cast<std::int32_t>(n);
      draw_swap_table(ipsw);
    }
    if (encode)
      reloc1_encode();
    else
      reloc2_decode();
    if (std::fwrite(inarpr + 1, 1, static_cast<std::size_t>(ipsw), out) != n) result = -1;
    done += n;
    report(done);
    n = std::fread(inarpr + 1, 1, static_cast<std::size_t>(ipsw), in);
  }
  inarpr = nullptr;
  raar = nullptr;
  return result;
}

// Copies between the kernel and a buffer slow down several times when the
// buffer does not start on a page boundary, so the buffers are aligned by hand.
constexpr std::size_t buffer_alignment = 4096;

// An uninitialised buffer of `size` bytes starting on a page boundary, with
// `before` bytes in front of it (the block buffer counts from 1). Pages that a
// small input never reaches are never touched. Throws std::bad_alloc.
unsigned char* aligned_buffer(std::unique_ptr<unsigned char[]>& store, std::size_t size,
                              std::size_t before) {
  store.reset(new unsigned char[size + before + buffer_alignment]);
  const auto address = reinterpret_cast<std::uintptr_t>(store.get()) + before;
  const std::size_t skip = (buffer_alignment - address % buffer_alignment) % buffer_alignment;
  return store.get() + before + skip;
}

std::size_t chunk_blocks(std::size_t b) {
  std::size_t blocks = chunk_target / b;
  if (blocks >= plan_group_blocks) blocks -= blocks % plan_group_blocks;
  return blocks == 0 ? 1 : blocks;
}

// The short last block of r bytes in block[1..r] (block[0] unused):
// converted in place by the block transform with T(r), drawn afresh.
void convert_short_block(unsigned char* block, std::size_t r, int encode) {
  ipsw = static_cast<std::int32_t>(r);
  draw_swap_table(ipsw);
  inarpr = block;
  if (encode)
    reloc1_encode();
  else
    reloc2_decode();
  inarpr = nullptr;
}

// Converts the n bytes read into input[0..n-1] to output: full blocks by the
// plan, a short last block by the block transform.
void convert_chunk(BlockPlan& plan, unsigned char* input, unsigned char* output, std::size_t n,
                   int encode) {
  const std::size_t full = n / plan.length;
  convert_blocks(plan, input, output, full);
  if (const std::size_t r = n - full * plan.length; r > 0) {
    convert_short_block(input + full * plan.length - 1, r, encode);
    std::memcpy(output + full * plan.length, input + full * plan.length, r);
  }
}

// The same bytes as convert_block_by_block, many blocks per read, pass and write.
int convert_by_chunks(std::FILE* in, std::FILE* out, int encode) {
  const std::size_t b = static_cast<std::size_t>(ipsw);
  const std::size_t chunk = chunk_blocks(b) * b;
  std::vector<std::int32_t> table;
  BlockPlan plan;
  std::unique_ptr<unsigned char[]> stores[3];
  unsigned char* input = nullptr;  // the chunk read; input[-1] exists for a short block
  unsigned char* output[2] = {};   // converted chunks, one written while the other fills
  // Everything is allocated before the first write, so that a failure to get
  // memory leaves the output untouched. The table stays for a short last block.
  try {
    table.assign(b + 1, 0);
    raar = table.data();
    draw_swap_table(ipsw);
    make_block_plan(plan, raar, b, encode);
    input = aligned_buffer(stores[0], chunk, 1);
    output[0] = aligned_buffer(stores[1], chunk, 0);
    output[1] = aligned_buffer(stores[2], chunk, 0);
  } catch (const std::bad_alloc&) {
    raar = nullptr;
    return -1;
  }

  ChunkWriter writer(out);
  std::uint64_t done = 0;
  for (int turn = 0;; turn ^= 1) {
    const std::size_t n = std::fread(input, 1, chunk, in);
    if (n == 0) break;
    convert_chunk(plan, input, output[turn], n, encode);
    // An input of one chunk is written in line: a thread would cost more than
    // it saves on the many small files of a run.
    const bool last = n < chunk;  // the end of the input, or an error
    if (!last) start_helper(writer);
    write_chunk(writer, output[turn], n);
    done += n;
    report(done);
    if (last) break;
  }
  raar = nullptr;
  return finish_writer(writer);
}

}  // namespace

void draw_swap_table(std::int32_t m) {
  del3_RandSeed = static_cast<std::uint32_t>(rpswpr);
  for (std::int32_t i = 1; i <= m; ++i) raar[i] = static_cast<std::int32_t>(del3_Random(m - 1) + 1);
}

int del3_encode_decode(std::FILE* in, std::FILE* out, int encode) {
  pswsum();
  if (ipsw < 1) return -1;
  int result = stream_reference_route ? convert_block_by_block(in, out, encode)
                                      : convert_by_chunks(in, out, encode);
  // A short read means the end of the input or an error; only the end is success.
  if (std::ferror(in)) result = -1;
  return result;
}

}  // namespace cipher
