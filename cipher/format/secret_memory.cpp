#include "cipher/format/secret_memory.h"

#include <cstring>

namespace cipher {

void zero_memory(void* p, std::size_t n) noexcept {
  if (n == 0) return;
  std::memset(p, 0, n);
  // The optimiser may drop a memset of memory that is about to be freed; an
  // empty statement that might read the memory keeps it. (Stores through a
  // volatile pointer would too, but byte by byte: the converter's buffers
  // are megabytes.)
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace cipher
