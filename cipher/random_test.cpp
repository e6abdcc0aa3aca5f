/*
 * Checks the generator on three levels: draws and states fixed as literal numbers, huge_mul
 * against the integer product, and random_draw against del3_Random step by step. The generator's
 * state is the global del3_RandSeed, so each test that draws sets it first and does not depend on
 * the order of tests. Random inputs come from fixed seeds, so a failure repeats.
 */
#include "cipher/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace cipher {
namespace {

struct DrawCase {
  std::uint32_t seed;
  long n;
  std::vector<std::uint32_t> draws;
  std::vector<std::uint32_t> states;  // empty: not pinned
};

TEST(Random, KnownDrawsAndStates) {
  // The third state from seed 0, 0xDC6DAC1F, is about 0.861 of 2^32, so n = 10 draws 8 and n =
  // 1000 draws 861. Seed 1 gives the same sequence one draw ahead, because seed 0 steps to 1.
  const DrawCase cases[] = {
      {0,
       10,
       {0, 0, 8, 2, 2, 6},
       {0x00000001, 0x08088406, 0xDC6DAC1F, 0x33DC589C, 0x45DE2B0D, 0xABF18B42}},
      {1, 10, {0, 8, 2, 2, 6, 3}, {}},
      {0, 1000, {0, 31, 861, 202, 272, 671}, {}},
  };
  for (const auto& c : cases) {
    del3_RandSeed = c.seed;
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_EQ(del3_Random(c.n), c.draws[i]) << "seed " << c.seed << " draw " << i;
      if (!c.states.empty()) {
        EXPECT_EQ(del3_RandSeed, c.states[i]);
      }
    }
  }
  del3_RandSeed = 1;
  for (int i = 0; i < 6; ++i) del3_Random(10);
  EXPECT_EQ(del3_RandSeed, 0x5195C04Bu);
}

TEST(Random, DegenerateAndNegativeArguments) {
  del3_RandSeed = 0;
  EXPECT_EQ(del3_Random(0), 0u);
  EXPECT_EQ(del3_RandSeed, 1u) << "n = 0 still advances the state";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(del3_Random(1), 0u);
  del3_RandSeed = 1;
  // The state steps from 1 to 134775814; times 2^32 - 1 that is 134775813 * 2^32 plus a remainder,
  // so the high half is one less than the state.
  EXPECT_EQ(del3_Random(-1), 134775813u) << "-1 acts as 4294967295";
}

TEST(Random, HugeMulKnownProducts) {
  // A nonzero flag going in shows that huge_mul clears it.
  h_long h{7, 0, 0};
  huge_mul(&h, 134775813, 4294967295u);
  EXPECT_EQ(h.flag, 0);
  EXPECT_EQ(h.lo, 0xF7F77BFBu);
  EXPECT_EQ(h.hi, 0x08088404u);
  h.flag = 9;
  huge_mul(&h, 4294967295u, 4294967295u);
  EXPECT_EQ(h.flag, 0);
  EXPECT_EQ(h.lo, 1u);
  EXPECT_EQ(h.hi, 0xFFFFFFFEu);
}

TEST(Random, HugeMulMatchesIntegerProduct) {
  std::mt19937_64 rng(20261222);
  const std::uint32_t edges[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  auto check = [](std::uint32_t a, std::uint32_t b) {
    h_long h{};
    huge_mul(&h, a, b);
    const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
    ASSERT_EQ(h.lo, static_cast<std::uint32_t>(p)) << a << " * " << b;
    ASSERT_EQ(h.hi, static_cast<std::uint32_t>(p >> 32)) << a << " * " << b;
  };
  for (auto a : edges)
    for (auto b : edges) check(a, b);
  for (int i = 0; i < 200000; ++i)
    check(static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()));
}

TEST(Random, D2hdSplitsAtTwoTo32) {
  h_double d{5, 0, 0};
  EXPECT_EQ(d2hd(&d, 4294967296.0), 0);
  EXPECT_EQ(d.hi, 1.0);
  EXPECT_EQ(d.lo, 0.0);
  EXPECT_EQ(d.flag, 5) << "d2hd leaves the flag alone";
  // The quotient 2^32 is just past the limit, hence -1, yet both halves are still set.
  EXPECT_EQ(d2hd(&d, std::ldexp(1.0, 64)), -1);
  EXPECT_EQ(d.hi, 4294967296.0);
  EXPECT_EQ(d.lo, 0.0);
}

}  // namespace
}  // namespace cipher

namespace cipher {
namespace {

TEST(Random, IntegerDrawAgreesWithTheDefinition) {
  std::mt19937 rng(31);
  const std::uint32_t edges[] = {0, 1, 2, 767, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (int round = 0; round < 2000; ++round) {
    // The first 180 rounds go through the nine edge values 20 times; later rounds draw n at
    // random.
    const std::uint32_t n = round < 9 * 20 ? edges[round % 9] : static_cast<std::uint32_t>(rng());
    std::uint32_t state = static_cast<std::uint32_t>(rng());
    del3_RandSeed = state;
    for (int k = 0; k < 5; ++k) {
      // del3_Random takes n as a long and uses its low 32 bits.
      ASSERT_EQ(random_draw(state, n), del3_Random(static_cast<long>(n))) << n;
      ASSERT_EQ(state, del3_RandSeed);
    }
  }
}

}  // namespace
}  // namespace cipher
