#include "cipher/format/block_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cipher/format/block.h"

namespace cipher {
namespace {

using Bytes = std::vector<unsigned char>;
using Table = std::vector<std::uint32_t>;

// A key from a random password of `length` bytes that has a block length.
Key random_key(std::mt19937& rng, std::size_t length) {
  for (;;) {
    std::string p(length, '\0');
    for (auto& ch : p) ch = static_cast<char>(1 + rng() % 255);
    if (auto key = Key::from_password(Password(p))) return *key;
  }
}

Table random_table(std::mt19937& rng, std::size_t m) {
  Table t(m);
  for (auto& e : t) e = m == 1 ? 1 : static_cast<std::uint32_t>(1 + rng() % (m - 1));
  return t;
}

// Blocks of table.size() bytes, each through encode_block / decode_block:
// the definition the plan must reproduce.
Bytes block_by_block(const Key& key, Bytes data, const Table& table, Direction direction) {
  const std::size_t m = table.size();
  for (std::size_t at = 0; at < data.size(); at += m) {
    const std::span<unsigned char> block(data.data() + at, m);
    direction == Direction::encode ? encode_block(key, block, table)
                                   : decode_block(key, block, table);
  }
  return data;
}

Bytes by_plan(const Key& key, const Bytes& data, const Table& table, Direction direction) {
  BlockPlan plan;
  plan.build(key, table, direction);
  std::vector<unsigned char> scratch(plan.scratch_size());
  Bytes out(data.size(), 0);
  plan.convert(data.data(), out.data(), data.size() / table.size(), scratch.data());
  return out;
}

struct Case {
  std::size_t length;  // block length
  std::size_t blocks;  // blocks converted in one pass
};

// Lengths around the width of the tiles (8), of a narrow index (65536) and of
// the transposed route (524288); block counts below, at and around a group of 8.
const Case cases[] = {
    {1, 1},      {1, 9},      {2, 3},      {3, 17},     {7, 8},      {8, 1},      {8, 8},
    {8, 13},     {9, 7},      {9, 16},     {15, 9},     {16, 24},    {17, 8},     {100, 33},
    {394, 9},    {700, 15},   {701, 8},    {4093, 11},  {65535, 9},  {65536, 8},  {65537, 8},
    {131072, 9}, {131073, 3}, {300007, 2}, {300007, 9}, {524288, 8}, {524289, 8},
};

TEST(BlockPlan, MatchesTheBlockTransformForAnyTable) {
  std::mt19937 rng(20261222);
  for (const auto& c : cases) {
    for (Direction direction : {Direction::encode, Direction::decode}) {
      const Key key = random_key(rng, 4 + rng() % 40);
      const Table table = random_table(rng, c.length);
      Bytes data(c.length * c.blocks);
      for (auto& x : data) x = static_cast<unsigned char>(rng());
      ASSERT_EQ(by_plan(key, data, table, direction), block_by_block(key, data, table, direction))
          << "length " << c.length << ", " << c.blocks << " blocks, encode "
          << (direction == Direction::encode);
    }
  }
}

// The vector kernel is the one the processor has; every test above then
// proves it byte for byte against the block transform.
TEST(BlockPlan, KernelOfThisProcessor) {
#if defined(CORVOS2_PLAIN_KERNEL)
  EXPECT_STREQ(plan_kernel(), "none");
#elif defined(__x86_64__)
  EXPECT_STREQ(plan_kernel(), "SSE2");
#elif defined(__aarch64__)
  EXPECT_STREQ(plan_kernel(), "NEON");
#endif
  RecordProperty("kernel", plan_kernel());
  std::printf("vector kernel: %s\n", plan_kernel());
}

TEST(BlockPlan, DecodePlanUndoesEncodePlan) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const std::size_t m = 1 + rng() % 3000;
    const std::size_t blocks = 1 + rng() % 20;
    const Key key = random_key(rng, 4 + rng() % 12);
    const Table table = random_table(rng, m);
    Bytes data(m * blocks);
    for (auto& x : data) x = static_cast<unsigned char>(rng());
    ASSERT_EQ(by_plan(key, by_plan(key, data, table, Direction::encode), table, Direction::decode),
              data)
        << "round " << round;
  }
}

}  // namespace
}  // namespace cipher
