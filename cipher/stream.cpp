#include "cipher/stream.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "cipher/block.h"
#include "cipher/block_plan.h"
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

std::size_t chunk_blocks(std::size_t b) {
  std::size_t blocks = chunk_target / b;
  if (blocks >= plan_group_blocks) blocks -= blocks % plan_group_blocks;
  return blocks == 0 ? 1 : blocks;
}

// The short last block of r bytes, read into input[1..r] (input[0] unused):
// converted in place by the block transform with T(r), drawn afresh.
void convert_short_block(unsigned char* input, std::size_t r, int encode) {
  ipsw = static_cast<std::int32_t>(r);
  draw_swap_table(ipsw);
  inarpr = input;
  if (encode)
    reloc1_encode();
  else
    reloc2_decode();
  inarpr = nullptr;
}

// The same bytes as convert_block_by_block, many blocks per read, pass and write.
int convert_by_chunks(std::FILE* in, std::FILE* out, int encode) {
  const std::size_t b = static_cast<std::size_t>(ipsw);
  const std::size_t chunk = chunk_blocks(b) * b;
  std::vector<std::int32_t> table;
  BlockPlan plan;
  std::vector<unsigned char> input, output;
  // Everything is allocated before the first write, so that a failure to get
  // memory leaves the output untouched. The table stays for a short last block.
  try {
    table.assign(b + 1, 0);
    raar = table.data();
    draw_swap_table(ipsw);
    make_block_plan(plan, raar, b, encode);
    input.assign(chunk + 1, 0);  // counted from 1, like the block buffer
    output.assign(chunk, 0);
  } catch (const std::bad_alloc&) {
    raar = nullptr;
    return -1;
  }

  int result = 0;
  std::uint64_t done = 0;
  for (;;) {
    const std::size_t n = std::fread(input.data() + 1, 1, chunk, in);
    if (n == 0) break;
    const std::size_t full = n / b;
    convert_blocks(plan, input.data() + 1, output.data(), full);
    if (const std::size_t r = n - full * b; r > 0) {
      convert_short_block(input.data() + full * b, r, encode);
      std::memcpy(output.data() + full * b, input.data() + 1 + full * b, r);
    }
    if (std::fwrite(output.data(), 1, n, out) != n) result = -1;
    done += n;
    report(done);
    if (n < chunk) break;  // the end of the input, or an error
  }
  raar = nullptr;
  return result;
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
