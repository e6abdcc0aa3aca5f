#include "cipher/random.h"

#include <cmath>

namespace cipher {

std::uint32_t del3_RandSeed = 0;

namespace {
constexpr double two16 = 65536.0;
constexpr double two32 = 4294967296.0;
constexpr std::uint32_t multiplier = 134775813;  // 0x08088405

// Truncation toward zero through a 64-bit signed integer, keeping the low 32
// bits, so values from 2^31 up arrive as their unsigned bit patterns.
std::uint32_t low32(double d) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(d)); }
}  // namespace

int d2hd(h_double* hd, double d) {
  hd->hi = std::trunc(d / two32);
  hd->lo = d - hd->hi * two32;
  return hd->hi < two32 ? 0 : -1;
}

void huge_mul(h_long* hl, unsigned long a, unsigned long b) {
  // Only the low 32 bits of each factor take part, as on the 32-bit original.
  const std::uint32_t a32 = static_cast<std::uint32_t>(a);
  const std::uint32_t b32 = static_cast<std::uint32_t>(b);
  hl->flag = 0;
  const std::uint32_t bh = b32 >> 16;
  const std::uint32_t bl = b32 - (bh << 16);

  // Every intermediate is an integer below 2^49 (or one divided by a power of
  // two), which a double holds exactly, so the route is exact.
  const double x = static_cast<double>(a32) * static_cast<double>(bh);
  double r_hi = std::trunc(x / two16);
  double r_lo = (x - r_hi * two16) * two16;

  h_double t{};
  const double y = static_cast<double>(a32) * static_cast<double>(bl);
  d2hd(&t, y);
  r_hi += t.hi;
  d2hd(&t, t.lo + r_lo);
  r_hi += t.hi;

  hl->hi = low32(r_hi);
  hl->lo = low32(t.lo);
}

std::uint32_t del3_Random(long n) {
  h_long h{};
  huge_mul(&h, multiplier, del3_RandSeed);
  del3_RandSeed = h.lo + 1;
  huge_mul(&h, static_cast<unsigned long>(n), del3_RandSeed);
  return h.hi;
}

}  // namespace cipher
