#include "cipher/stream/byte_stream.h"

namespace cipher {

std::ptrdiff_t read_fully(ByteSource& in, unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::ptrdiff_t n = in.read(buffer + got, size - got);
    if (n < 0) return -1;
    // A short read before the end (a pipe, a signal) is not the end: only a
    // full buffer or an empty read may end a block.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace cipher
