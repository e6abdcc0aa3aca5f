/*
 * Runs match_mask over a table of patterns and names: the whole name must match, byte for byte and
 * with case counting, and brackets stand for themselves.
 */
#include <gtest/gtest.h>

#include "platform/search.h"

namespace platform {
namespace {

TEST(MatchMask, WildcardsAndLiterals) {
  const struct {
    const char* pattern;
    const char* name;
    // In "aXbYbZc" the second "*" takes "YbZ" one byte at a time until "c" fits; "aXbYbZ" ends
    // with "c" still unmatched, so it fails.
    bool match;
  } cases[] = {
      {"*", "a", true},
      {"*", "", true},
      {"?", "", false},
      {"R?.TXT", "R1.TXT", true},
      {"R?.TXT", "R12.TXT", false},
      {"R?.TXT", "r1.txt", false},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.*", "noext", false},
      {"a*b*c", "aXbYbZc", true},
      {"*", "*x", true},  // a "*" in the name is an ordinary byte
      {"a*", "a*b", true},
      {"a?*", "a?*?", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a*", "bab", true},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
      {"**x", "x", true},
      {"?\xc3\xa9", "x\xc3\xa9", true},
      {"?", "\xc3\xa9", false},  // "?" is one byte
      {"a%s", "a%s", true},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_mask(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace platform
