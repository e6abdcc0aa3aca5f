#include "cipher/format/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cipher {
namespace {

using Bytes = std::vector<unsigned char>;
using Table = std::vector<std::uint32_t>;

Key key_of(std::string_view password) { return *Key::from_password(Password(password)); }

// A password of `length` bytes with a block length, the same for a seed.
std::string random_password(std::mt19937& rng, std::size_t length) {
  for (;;) {
    std::string p(length, '\0');
    for (auto& ch : p) ch = static_cast<char>(1 + rng() % 255);
    if (Key::from_password(Password(p))) return p;
  }
}

Bytes transform(std::string_view password, Bytes data, const Table& table, bool encode) {
  const Key key = key_of(password);
  encode ? encode_block(key, data, table) : decode_block(key, data, table);
  return data;
}

TEST(KeyBytes, AddAndSubtractModulo256) {
  EXPECT_EQ(add_key_byte(0x30, 0xe0), 0x10);
  EXPECT_EQ(subtract_key_byte(0x10, 0xe0), 0x30);
  EXPECT_EQ(add_key_byte(0xff, 'a'), static_cast<unsigned char>(0xff + 'a'));
  EXPECT_EQ(subtract_key_byte(0, 1), 0xff);
}

TEST(BlockTransform, SmallBlocks) {
  // One byte: the only table entry is 1, so only the additive step acts.
  EXPECT_EQ(transform("abcd", {10}, {1}, true), (Bytes{10 + 'b'}));
  // Two bytes with table 1, 1: added, then exchanged.
  EXPECT_EQ(transform("abcd", {10, 20}, {1, 1}, true), (Bytes{20 + 'c', 10 + 'b'}));
  // Four characters: the stream cycles b, c, a; the last never enters it.
  EXPECT_EQ(transform("abcd", {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, true),
            (Bytes{'b', 'c', 'a', 'b', 'c', 'a'}));
}

TEST(BlockTransform, DecodeUndoesEncodeForAnyTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t m = 1 + rng() % 300;
    const std::string password = random_password(rng, 4 + rng() % 12);
    Bytes data(m);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    Table table(m);
    for (auto& t : table) t = m == 1 ? 1 : static_cast<std::uint32_t>(1 + rng() % (m - 1));
    const Bytes enc = transform(password, data, table, true);
    ASSERT_EQ(transform(password, enc, table, false), data) << "round " << round;
  }
}

TEST(BlockTransform, WrongPasswordGivesOtherBytes) {
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  const Table table{1, 1, 7, 2, 2, 5, 3, 2};
  const Bytes enc = transform("abcd", data, table, true);
  EXPECT_NE(transform("bbcd", enc, table, false), data);
  // With the table held fixed the last character plays no part: in a real
  // stream it changes the block length and seed instead.
  EXPECT_EQ(transform("abce", enc, table, false), data);
}

TEST(SwapTable, KnownTables) {
  struct Case {
    std::uint32_t seed;
    Table table;
  } cases[] = {
      {0, {1, 1, 7, 2, 2, 5, 3, 2}},
      {0, {1, 1, 4, 1, 2}},
      {1, {1, 7, 2, 2, 5, 3, 2, 3}},
      {5, {1, 1}},
      {9, {1}},
  };
  for (const auto& c : cases) {
    Table t(c.table.size(), 0);
    draw_swap_table(c.seed, t);
    EXPECT_EQ(t, c.table) << c.seed << "/" << c.table.size();
  }
}

}  // namespace
}  // namespace cipher
