#include "platform/common/temporary_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace platform {
namespace {

TEST(TempName, ProcessIdInBase32LowestDigitFirst) {
  EXPECT_EQ(temp_suffix(0, '0'), "00.000");
  EXPECT_EQ(temp_suffix(1, '0'), "01.000");
  EXPECT_EQ(temp_suffix(33, 'a'), "a1.100");
  EXPECT_EQ(temp_suffix(74565, 'z'), "z5.q82");                   // 2*32^3 + 8*32^2 + 26*32 + 5
  EXPECT_EQ(temp_suffix(32 * 32 * 32 * 32 + 31, '0'), "0v.000");  // higher digits dropped
}

TEST(Shortened, CutsBackToTheStartOfACharacterByThreeBytesAtMost) {
  const struct {
    std::string base;
    std::size_t n;
    std::string cut;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"a\xc3\xa9", 2, "a"},                              // never inside a character
      {"ab\xc3\xa9", 4, "ab\xc3\xa9"},                    // a whole character stays
      {"a\xf0\x9f\x98\x80", 4, "a"},                      // back by three bytes
      {"a\x80\x80\x80\x80\x80", 5, "a\x80\x80\x80\x80"},  // no character start near: cut at n
      {"\xc3\xa9", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.base, c.n), c.cut) << c.base << " / " << c.n;
}

}  // namespace
}  // namespace platform
