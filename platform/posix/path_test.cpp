/*
 * Checks both path functions against fixed spellings that mix slashes, backslashes and drive
 * letters.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Path, DirectoryPartEndsAtTheLastSeparatorOfEitherKind) {
  // The length includes the separator, so "C:\R1.TXT" gives 3. A colon is no separator: "C:R1.TXT"
  // gives 0.
  const struct {
    const char* path;
    std::size_t length;
  } cases[] = {
      {"R1.TXT", 0},      {"d\\R1.TXT", 2},  {"d/R1.TXT", 2}, {"a/b\\R1.TXT", 4},
      {"a\\b/R1.TXT", 4}, {"\\R1.TXT", 1},   {"/R1.TXT", 1},  {"d\\", 2},
      {"C:R1.TXT", 0},    {"C:\\R1.TXT", 3}, {"", 0},         {"d\\Cod/R1.TXT", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(dir_part_length(c.path), c.length) << c.path;
}

TEST(Path, OperatingSystemSpellingUsesSlashes) {
  EXPECT_EQ(os_path("\\home\\me\\a b.txt"), "/home/me/a b.txt");
  EXPECT_EQ(os_path("d\\Cod/R1.TXT"), "d/Cod/R1.TXT");
  EXPECT_EQ(os_path("C:x"), "C:x");
}

}  // namespace
}  // namespace platform
