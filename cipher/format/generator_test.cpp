#include "cipher/format/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace cipher {
namespace {

// The generator as it was first defined, here as the oracle of the integer
// one: the 64-bit products are formed from partial products held in doubles
// and split at 2^32, which is exact for every pair of 32-bit factors.
struct Halves {
  std::uint32_t lo, hi;
};

struct DoubleHalves {
  double lo, hi;
};

constexpr double two16 = 65536.0;
constexpr double two32 = 4294967296.0;

// Splits a non-negative integral d at 2^32; false when hi reaches 2^32.
bool split_at_two32(DoubleHalves& out, double d) {
  out.hi = std::trunc(d / two32);
  out.lo = d - out.hi * two32;
  return out.hi < two32;
}

// Truncation through a 64-bit signed integer keeping the low 32 bits, so
// values from 2^31 up arrive as their unsigned bit patterns.
std::uint32_t low32(double d) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(d)); }

Halves product_by_doubles(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t bh = b >> 16;
  const std::uint32_t bl = b - (bh << 16);
  const double x = static_cast<double>(a) * static_cast<double>(bh);
  double r_hi = std::trunc(x / two16);
  const double r_lo = (x - r_hi * two16) * two16;
  DoubleHalves t{};
  split_at_two32(t, static_cast<double>(a) * static_cast<double>(bl));
  r_hi += t.hi;
  split_at_two32(t, t.lo + r_lo);
  r_hi += t.hi;
  return {low32(t.lo), low32(r_hi)};
}

// One draw of the oracle: n is taken as its low 32 bits, as a long was.
std::uint32_t oracle_draw(std::uint32_t& state, long n) {
  state = product_by_doubles(Generator::multiplier, state).lo + 1;
  return product_by_doubles(static_cast<std::uint32_t>(n), state).hi;
}

struct DrawCase {
  std::uint32_t seed;
  long n;
  std::vector<std::uint32_t> draws;
  std::vector<std::uint32_t> states;  // empty: not pinned
};

const DrawCase draw_cases[] = {
    {0,
     10,
     {0, 0, 8, 2, 2, 6},
     {0x00000001, 0x08088406, 0xDC6DAC1F, 0x33DC589C, 0x45DE2B0D, 0xABF18B42}},
    {1, 10, {0, 8, 2, 2, 6, 3}, {}},
    {0, 1000, {0, 31, 861, 202, 272, 671}, {}},
};

TEST(Generator, KnownDrawsAndStates) {
  for (const auto& c : draw_cases) {
    Generator g(c.seed);
    std::uint32_t oracle = c.seed;
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_EQ(g.next(static_cast<std::uint32_t>(c.n)), c.draws[i])
          << "seed " << c.seed << " draw " << i;
      EXPECT_EQ(oracle_draw(oracle, c.n), c.draws[i]) << "oracle, seed " << c.seed << " draw " << i;
      if (!c.states.empty()) {
        EXPECT_EQ(g.state(), c.states[i]);
        EXPECT_EQ(oracle, c.states[i]);
      }
    }
  }
  Generator g(1);
  for (int i = 0; i < 6; ++i) g.next(10);
  EXPECT_EQ(g.state(), 0x5195C04Bu);
}

TEST(Generator, DegenerateAndLargestArguments) {
  Generator g(0);
  EXPECT_EQ(g.next(0), 0u);
  EXPECT_EQ(g.state(), 1u) << "n = 0 still advances the state";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g.next(1), 0u);
  Generator h(1);
  EXPECT_EQ(h.next(0xFFFFFFFFu), 134775813u) << "the new state minus 1";
  std::uint32_t oracle = 1;
  EXPECT_EQ(oracle_draw(oracle, -1), 134775813u) << "-1 acts as 4294967295";
}

TEST(GeneratorOracle, KnownProducts) {
  const Halves p = product_by_doubles(134775813, 4294967295u);
  EXPECT_EQ(p.lo, 0xF7F77BFBu);
  EXPECT_EQ(p.hi, 0x08088404u);
  const Halves q = product_by_doubles(4294967295u, 4294967295u);
  EXPECT_EQ(q.lo, 1u);
  EXPECT_EQ(q.hi, 0xFFFFFFFEu);
}

TEST(GeneratorOracle, ProductMatchesTheIntegerProduct) {
  std::mt19937_64 rng(20261222);
  const std::uint32_t edges[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  auto check = [](std::uint32_t a, std::uint32_t b) {
    const Halves h = product_by_doubles(a, b);
    const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
    ASSERT_EQ(h.lo, static_cast<std::uint32_t>(p)) << a << " * " << b;
    ASSERT_EQ(h.hi, static_cast<std::uint32_t>(p >> 32)) << a << " * " << b;
  };
  for (auto a : edges)
    for (auto b : edges) check(a, b);
  for (int i = 0; i < 200000; ++i)
    check(static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()));
}

TEST(GeneratorOracle, SplitsAtTwoTo32) {
  DoubleHalves d{};
  EXPECT_TRUE(split_at_two32(d, 4294967296.0));
  EXPECT_EQ(d.hi, 1.0);
  EXPECT_EQ(d.lo, 0.0);
  EXPECT_FALSE(split_at_two32(d, std::ldexp(1.0, 64)));
  EXPECT_EQ(d.hi, 4294967296.0);
  EXPECT_EQ(d.lo, 0.0);
}

TEST(Generator, AgreesWithTheOracle) {
  std::mt19937 rng(31);
  const std::uint32_t edges[] = {0, 1, 2, 767, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (int round = 0; round < 2000; ++round) {
    const std::uint32_t n = round < 9 * 20 ? edges[round % 9] : static_cast<std::uint32_t>(rng());
    std::uint32_t oracle = static_cast<std::uint32_t>(rng());
    Generator g(oracle);
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(g.next(n), oracle_draw(oracle, static_cast<long>(n))) << n;
      ASSERT_EQ(g.state(), oracle);
    }
  }
}

}  // namespace
}  // namespace cipher
