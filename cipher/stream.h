// Conversion of a whole stream: the one place where the encoded file format is
// fixed. An encoded file is the input's blocks, each transformed, in input order,
// with nothing added: N bytes in give N bytes out. Full blocks of B = ipsw bytes
// share one swap table T(B); a short last block of r bytes gets T(r), drawn
// afresh from the initial seed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace cipher {

// Encodes (encode != 0) or decodes stream `in` into `out` with cipher::psw.
// Returns 0 only when the whole input was read and every byte was handed to
// `out`; -1 after a short write (the rest is still converted and written), after
// a read error, when the password gives no block length (ipsw < 1: nothing is
// written) or when the buffers cannot be allocated (nothing is written).
// Neither opens, closes, flushes nor positions the streams.
// Full blocks go many at a time through a permutation and key row made once
// per password (block_plan.h), in chunks of about 1 MiB; an input of more than
// one chunk is written on a helper thread, and every write has ended when this
// returns. The plan and buffers (a few times the block length, plus three
// chunks) are kept for the next stream with the same password.
int del3_encode_decode(std::FILE* in, std::FILE* out, int encode);

// When set, called on the converting thread after every chunk (every block on
// the reference route) with the number of input bytes converted so far, so
// that a caller can show progress.
extern void (*stream_progress)(std::uint64_t bytes_done);

// When set, every stream goes block by block through reloc1_encode /
// reloc2_decode, the readable definition of the format; the default route gives
// the same bytes many blocks at a time. For tests and benchmarks.
extern bool stream_reference_route;

// Draws T(m) into raar[1..m]: seeds del3_RandSeed with rpswpr, then entry i is
// del3_Random(m - 1) + 1, a position from 1 to m - 1 (1 when m is 1).
void draw_swap_table(std::int32_t m);

}  // namespace cipher
