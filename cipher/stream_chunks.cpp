#include "cipher/stream_chunks.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
#include "cipher/chunk_writer.h"
#include "cipher/stream.h"

namespace cipher {

namespace {

// Reads and writes go in chunks of whole blocks of about this size, so a large
// file costs few system calls and the plan converts many blocks per pass.
constexpr std::size_t chunk_target = std::size_t{1} << 20;

// Copies between the kernel and a buffer slow down several times when the
// buffer does not start on a page boundary, so the buffers are aligned by hand.
constexpr std::size_t buffer_alignment = 4096;

// What one stream leaves for the next. A run converts all its files with one
// password, so the table, plan and buffers made for the first file serve every
// other one, and a small file costs no allocation. The memory stays that of
// one stream: a few times the block length, and three chunks.
struct Kept {
  std::string password;
  int encode = -1;  // -1: nothing usable kept
  std::vector<std::int32_t> table;
  BlockPlan plan;
  std::size_t chunk = 0;
  std::unique_ptr<unsigned char[]> stores[3];
  unsigned char* input = nullptr;  // the chunk read; input[-1] exists for a short block
  unsigned char* output[2] = {};   // converted chunks, one written while the other fills
};

Kept kept;

// An uninitialised buffer of `size` bytes starting on a page boundary, with
// `before` bytes in front of it (the block buffer counts from 1). Pages that a
// small input never reaches are never touched. Throws std::bad_alloc.
unsigned char* aligned_buffer(std::unique_ptr<unsigned char[]>& store, std::size_t size,
                              std::size_t before) {
  store.reset();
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

// Makes `kept` fit the current password and direction. Everything is made
// before the first write, so that a failure to get memory leaves the output
// untouched. Throws std::bad_alloc.
void prepare(int encode) {
  if (kept.encode == encode && kept.password == psw) return;
  kept.encode = -1;
  const std::size_t b = static_cast<std::size_t>(ipsw);
  kept.table.assign(b + 1, 0);
  raar = kept.table.data();
  draw_swap_table(ipsw);
  make_block_plan(kept.plan, raar, b, encode);
  if (const std::size_t chunk = chunk_blocks(b) * b; chunk != kept.chunk) {
    kept.chunk = 0;
    kept.input = aligned_buffer(kept.stores[0], chunk, 1);
    kept.output[0] = aligned_buffer(kept.stores[1], chunk, 0);
    kept.output[1] = aligned_buffer(kept.stores[2], chunk, 0);
    kept.chunk = chunk;
  }
  kept.password = psw;
  kept.encode = encode;
}

// The short last block of r bytes in block[1..r] (block[0] unused): converted
// in place by the block transform with T(r), drawn afresh. The table is the
// one T(B) was drawn into; the plan no longer needs it.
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
void convert_chunk(unsigned char* input, unsigned char* output, std::size_t n, int encode) {
  const std::size_t b = kept.plan.length;
  const std::size_t full = n / b;
  convert_blocks(kept.plan, input, output, full);
  if (const std::size_t r = n - full * b; r > 0) {
    convert_short_block(input + full * b - 1, r, encode);
    std::memcpy(output + full * b, input + full * b, r);
  }
}

}  // namespace

int convert_by_chunks(std::FILE* in, std::FILE* out, int encode) {
  try {
    prepare(encode);
  } catch (const std::bad_alloc&) {
    kept = Kept();  // gives back what was had, too
    raar = nullptr;
    return -1;
  }
  raar = kept.table.data();

  ChunkWriter writer(out);
  std::uint64_t done = 0;
  for (int turn = 0;; turn ^= 1) {
    const std::size_t n = std::fread(kept.input, 1, kept.chunk, in);
    if (n == 0) break;
    convert_chunk(kept.input, kept.output[turn], n, encode);
    // An input of one chunk is written in line: a thread would cost more than
    // it saves on the many small files of a run.
    const bool last = n < kept.chunk;  // the end of the input, or an error
    if (!last) start_helper(writer);
    write_chunk(writer, kept.output[turn], n);
    done += n;
    if (stream_progress) stream_progress(done);
    if (last) break;
  }
  raar = nullptr;
  return finish_writer(writer);
}

}  // namespace cipher
