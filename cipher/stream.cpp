/*
 * Runs a whole stream through the cipher: pswsum() comes first, a block length below 1 ends the
 * call, and then one of two routes converts. The block-by-block route works through globals: raar
 * and inarpr point into its local vectors, used from index 1, and ipsw holds the current block
 * length. A short block lowers ipsw and redraws the table before it is transformed.
 */
#include "cipher/stream.h"

#include <cstdint>
#include <new>
#include <vector>

#include "cipher/block.h"
#include "cipher/random.h"
#include "cipher/stream_chunks.h"

namespace cipher {

void (*stream_progress)(std::uint64_t bytes_done) = nullptr;
bool stream_reference_route = false;

namespace {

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
  // draw_swap_table writes through raar, so it must be set first.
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
    // ipsw equals n here: the block was full, or the branch above just lowered ipsw to n.
    if (std::fwrite(inarpr + 1, 1, static_cast<std::size_t>(ipsw), out) != n) result = -1;
    done += n;
    report(done);
    n = std::fread(inarpr + 1, 1, static_cast<std::size_t>(ipsw), in);
  }
  // The vectors die on return, so the globals must not keep pointing into them.
  inarpr = nullptr;
  raar = nullptr;
  return result;
}

}  // namespace

void draw_swap_table(std::int32_t m) {
  std::uint32_t state = static_cast<std::uint32_t>(rpswpr);
  const auto n = static_cast<std::uint32_t>(m - 1);
  for (std::int32_t i = 1; i <= m; ++i)
    raar[i] = static_cast<std::int32_t>(random_draw(state, n) + 1);
  // Leaves the global state where m calls of del3_Random would have left it.
  del3_RandSeed = state;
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
