#include "cipher/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cipher {
namespace {

// Runs one block transform over `data` with `table` (both counted from 1 by
// the transform; index 0 here is a placeholder).
std::vector<unsigned char> transform(const char* password, std::vector<unsigned char> data,
                                     std::vector<std::int32_t> table, bool encode) {
  psw = password;
  data.insert(data.begin(), 0);
  table.insert(table.begin(), 0);
  inarpr = data.data();
  raar = table.data();
  ipsw = static_cast<std::int32_t>(data.size() - 1);
  encode ? reloc1_encode() : reloc2_decode();
  data.erase(data.begin());
  return data;
}

TEST(KeySchedule, BlockLengthAndSeed) {
  struct Case {
    const char* password;
    std::int32_t block, seed;
  } cases[] = {
      {"abcd", 394, 2 * 98 + 394 - 3 * 99 + 100},
      {"sunfish", 768, 2 * 117 + 768 - 3 * 110 + 102},
      // 224 counts as -32 in the sum and in the seed's own terms.
      {"a\xe0"
       "bc",
       97 - 32 + 98 + 99, 2 * -32 + 262 - 3 * 98 + 99},
      {"\x80\x80\x80\x80", -512, 2 * -128 - 512 + 3 * 128 - 128},
  };
  for (const auto& c : cases) {
    psw = c.password;
    pswsum();
    EXPECT_EQ(ipsw, c.block) << c.password;
    EXPECT_EQ(rpswpr, c.seed) << c.password;
  }
}

TEST(KeySchedule, PasswordStreamBytes) {
  psw = "a\xe0xyz";
  EXPECT_EQ(plusrbyte(0x30, 2), 0x10) << "224 is added as the byte 224";
  EXPECT_EQ(minusrbyte(0x10, 2), 0x30);
  EXPECT_EQ(plusrbyte(0xFF, 1), static_cast<unsigned char>(0xFF + 'a'));
}

TEST(BlockTransform, SmallBlocks) {
  // One byte: the only table entry is 1, so only the additive step acts.
  EXPECT_EQ(transform("abcd", {10}, {1}, true), (std::vector<unsigned char>{10 + 'b'}));
  // Two bytes with table 1, 1: added, then exchanged.
  EXPECT_EQ(transform("abcd", {10, 20}, {1, 1}, true),
            (std::vector<unsigned char>{20 + 'c', 10 + 'b'}));
  // Four characters: the stream cycles b, c, a; the last never enters it.
  EXPECT_EQ(transform("abcd", {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, true),
            (std::vector<unsigned char>{'b', 'c', 'a', 'b', 'c', 'a'}));
}

TEST(BlockTransform, DecodeUndoesEncodeForAnyTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t m = 1 + rng() % 300;
    std::string password(4 + rng() % 12, '\0');
    for (auto& ch : password) ch = static_cast<char>(1 + rng() % 255);
    std::vector<unsigned char> data(m);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    std::vector<std::int32_t> table(m);
    for (auto& t : table) t = m == 1 ? 1 : static_cast<std::int32_t>(1 + rng() % (m - 1));
    const auto enc = transform(password.c_str(), data, table, true);
    ASSERT_EQ(transform(password.c_str(), enc, table, false), data) << "round " << round;
  }
}

TEST(BlockTransform, WrongPasswordGivesOtherBytes) {
  const std::vector<unsigned char> data{1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::int32_t> table{1, 1, 7, 2, 2, 5, 3, 2};
  const auto enc = transform("abcd", data, table, true);
  EXPECT_NE(transform("bbcd", enc, table, false), data);
  // With the table held fixed the last character plays no part: in a real
  // stream it changes the block length and seed instead.
  EXPECT_EQ(transform("abce", enc, table, false), data);
}

}  // namespace
}  // namespace cipher
