#include "cipher/format/key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cipher {
namespace {

std::optional<Key> key_of(std::string_view password) {
  return Key::from_password(Password(password));
}

TEST(Key, BlockLengthAndSeed) {
  struct Case {
    std::string_view password;
    std::int32_t block, seed;
  } cases[] = {
      {"abcd", 394, 2 * 98 + 394 - 3 * 99 + 100},
      {"sunfish", 768, 2 * 117 + 768 - 3 * 110 + 102},
      // 224 counts as -32 in the sum and in the seed's own terms.
      {"a\xe0"
       "bc",
       97 - 32 + 98 + 99, 2 * -32 + 262 - 3 * 98 + 99},
      // The seed wraps modulo 2^32 where its terms are negative.
      {"\x7f\x80\x7f\x7f\x7f", 127 * 4 - 128, 2 * -128 + 380 - 3 * 127 + 127},
      {"\x01\x7f\x01\x01", 130, 2 * 127 + 130 - 3 + 1},
      {"\x01\x01\x7f\x01", 130, 2 + 130 - 3 * 127 + 1},
  };
  for (const auto& c : cases) {
    const auto key = key_of(c.password);
    ASSERT_TRUE(key.has_value()) << c.password;
    EXPECT_EQ(key->block_length(), static_cast<std::uint32_t>(c.block)) << c.password;
    EXPECT_EQ(key->seed(), static_cast<std::uint32_t>(c.seed)) << c.password;
  }
}

TEST(Key, RefusesPasswordsWithoutABlockLength) {
  EXPECT_FALSE(key_of("abc")) << "shorter than 4 bytes";
  EXPECT_FALSE(key_of(""));
  EXPECT_FALSE(key_of("\x80\x80\x80\x80")) << "sum -512";
  EXPECT_FALSE(key_of("\x01\x7f\x81\xff")) << "sum 0";
  EXPECT_TRUE(key_of("\x01\x7f\x81\xff\x01")) << "sum 1";
  EXPECT_TRUE(key_of("abcd"));
}

TEST(Key, PasswordStream) {
  const auto key = key_of("a\xe0xyz");
  ASSERT_TRUE(key);
  // Positions 1..L-2 take p[1]..p[L-2], position L-1 takes p[0]; the last
  // byte never enters the stream. 224 is added as the byte 224.
  const std::string expected = "\xe0xya\xe0xya";
  for (std::size_t i = 1; i <= expected.size(); ++i)
    EXPECT_EQ(key->stream_byte(i), static_cast<unsigned char>(expected[i - 1])) << i;
  EXPECT_EQ(key->stream_cycle(), 4u);
}

TEST(Key, CopiesAreIndependent) {
  auto a = key_of("abcd");
  ASSERT_TRUE(a);
  Key b = *a;
  a = key_of("sunfish");
  EXPECT_EQ(b.block_length(), 394u);
  EXPECT_EQ(b.stream_byte(1), 'b');
  b = *a;
  EXPECT_EQ(b.block_length(), 768u);
  EXPECT_EQ(b.stream_byte(1), 'u');
}

}  // namespace
}  // namespace cipher
