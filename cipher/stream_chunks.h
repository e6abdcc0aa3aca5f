// The fast route of the stream conversion: the same bytes as one block at a
// time, but many blocks per read, pass and write (see block_plan.h), with the
// writing done on a helper thread while the next chunk is read and converted.
#pragma once

#include <cstdio>

namespace cipher {

// Converts `in` to `out` with cipher::psw, whose pswsum has just given ipsw >= 1.
// Returns 0 when every write took all bytes offered, -1 otherwise or when memory
// could not be had (then nothing is written). Read errors are the caller's to
// check. Calls stream_progress after every chunk.
int convert_by_chunks(std::FILE* in, std::FILE* out, int encode);

}  // namespace cipher
