/*
 * Checks the block plan against the one-block transform on random passwords, tables and data. One
 * test converts the same input by both routes and compares the bytes for each listed length and
 * block count, in both directions; the other encodes and decodes through plans alone. The
 * generators have fixed seeds, so a failure repeats on the next run. The transform reads its
 * password from the global psw, which each case sets before either route runs.
 */
#include "cipher/block_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cipher/block.h"

namespace cipher {
namespace {

using Bytes = std::vector<unsigned char>;

// `count` blocks of m bytes, each through reloc1_encode / reloc2_decode with
// table[1..m]: the definition the plan must reproduce.
Bytes block_by_block(const Bytes& data, std::vector<std::int32_t> table, std::size_t m,
                     int encode) {
  Bytes out;
  Bytes block(m + 1);
  raar = table.data();
  for (std::size_t at = 0; at < data.size(); at += m) {
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
              data.begin() + static_cast<std::ptrdiff_t>(at + m), block.begin() + 1);
    inarpr = block.data();
    // The transform takes its length from this global, not from the buffer.
    ipsw = static_cast<std::int32_t>(m);
    encode ? reloc1_encode() : reloc2_decode();
    out.insert(out.end(), block.begin() + 1, block.end());
  }
  // Both globals point into this function's own vectors, which are gone once it returns.
  inarpr = nullptr;
  raar = nullptr;
  return out;
}

Bytes by_plan(const Bytes& data, std::vector<std::int32_t> table, std::size_t m, int encode) {
  BlockPlan plan;
  make_block_plan(plan, table.data(), m, encode);
  Bytes out(data.size(), 0);
  // The plan needs separate input and output, unlike the in-place transform above.
  convert_blocks(plan, data.data(), out.data(), data.size() / m);
  return out;
}

struct Case {
  std::size_t length;  // block length
  std::size_t blocks;  // blocks converted in one pass
};

// Lengths around the width of the tiles (8), of a narrow index (65536) and of
// the transposed route (131072); block counts below, at and around a group of 8.
const Case cases[] = {
    {1, 1},   {1, 9},     {2, 3},     {3, 17},    {7, 8},     {8, 1},      {8, 8},      {8, 13},
    {9, 7},   {9, 16},    {15, 9},    {16, 24},   {17, 8},    {100, 33},   {394, 9},    {700, 15},
    {701, 8}, {4093, 11}, {65535, 9}, {65536, 8}, {65537, 8}, {131072, 9}, {131073, 3}, {300007, 2},
};

TEST(BlockPlan, MatchesTheBlockTransformForAnyTable) {
  std::mt19937 rng(20261222);
  for (const auto& c : cases) {
    for (int encode : {1, 0}) {
      std::string password(4 + rng() % 40, '\0');
      // Bytes run from 1 to 255: a zero would end the password early for strlen, while values
      // above 127 exercise signed characters.
      for (auto& ch : password) ch = static_cast<char>(1 + rng() % 255);
      psw = password.c_str();
      std::vector<std::int32_t> table(c.length + 1, 0);
      // Entries fall in 1..length-1, the last position never being drawn as a partner; for length
      // 1 that range is empty and the remainder would divide by zero, so the entry is 1.
      for (std::size_t i = 1; i <= c.length; ++i)
        table[i] = c.length == 1 ? 1 : static_cast<std::int32_t>(1 + rng() % (c.length - 1));
      Bytes data(c.length * c.blocks);
      for (auto& x : data) x = static_cast<unsigned char>(rng());
      ASSERT_EQ(by_plan(data, table, c.length, encode),
                block_by_block(data, table, c.length, encode))
          << "length " << c.length << ", " << c.blocks << " blocks, encode " << encode;
    }
  }
}

TEST(BlockPlan, DecodePlanUndoesEncodePlan) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const std::size_t m = 1 + rng() % 3000;
    // Counts of 1 to 20 cover passes below one group of eight, exact groups and leftovers.
    const std::size_t blocks = 1 + rng() % 20;
    std::string password(4 + rng() % 12, '\0');
    for (auto& ch : password) ch = static_cast<char>(1 + rng() % 255);
    psw = password.c_str();
    std::vector<std::int32_t> table(m + 1, 0);
    for (std::size_t i = 1; i <= m; ++i)
      table[i] = m == 1 ? 1 : static_cast<std::int32_t>(1 + rng() % (m - 1));
    Bytes data(m * blocks);
    for (auto& x : data) x = static_cast<unsigned char>(rng());
    ASSERT_EQ(by_plan(by_plan(data, table, m, 1), table, m, 0), data) << "round " << round;
  }
}

}  // namespace
}  // namespace cipher
