// The cipher's pseudo-random generator: a 32-bit linear congruential generator
// (multiplier 134775813, increment 1, modulus 2^32) whose draws are scaled to
// 0..n-1 by the high half of a 64-bit product. The swap tables of the encoded
// format are drawn with it, so its every bit is part of the file format.
#pragma once

#include <cstdint>

namespace cipher {

// Generator state; the stream conversion seeds it before every table.
extern std::uint32_t del3_RandSeed;

// A 64-bit unsigned value as two 32-bit halves.
struct h_long {
  std::uint8_t flag;
  std::uint32_t lo;
  std::uint32_t hi;
};

// A non-negative integral value split at 2^32 into two doubles.
struct h_double {
  std::uint8_t flag;
  double lo;
  double hi;
};

// Advances del3_RandSeed once and returns floor(newstate * n / 2^32), with n
// taken as unsigned 32-bit: 0..n-1 for n >= 1, and 0 for n == 0.
std::uint32_t del3_Random(long n);

// The same step as del3_Random on a state of the caller's, in one integer
// multiply: the floating-point route of huge_mul is exact, so the two agree for
// every state and n. Used where a whole swap table is drawn.
inline std::uint32_t random_draw(std::uint32_t& state, std::uint32_t n) {
  state = state * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * n) >> 32);
}

// Sets hl to the exact 64-bit product a * b (flag 0), computed from partial
// products in double precision; exact for every pair of 32-bit factors.
void huge_mul(h_long* hl, unsigned long a, unsigned long b);

// Splits a non-negative integral d at 2^32. Returns 0 when hi < 2^32, else -1.
int d2hd(h_double* hd, double d);

}  // namespace cipher
