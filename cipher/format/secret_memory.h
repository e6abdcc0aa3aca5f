// Zeroing memory that held a secret (a password, a key, converted bytes) so
// that no copy outlives its use.
#pragma once

#include <cstddef>
#include <vector>

namespace cipher {

// Overwrites n bytes at p with zeros in a way the compiler may not drop.
void zero_memory(void* p, std::size_t n) noexcept;

// Zeroes the elements of `v` (its size, not its spare capacity).
template <class T>
void zero_contents(std::vector<T>& v) noexcept {
  zero_memory(v.data(), v.size() * sizeof(T));
}

}  // namespace cipher
