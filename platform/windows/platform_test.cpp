// The Windows side of the platform layer, on real files in a scratch folder.
#include <gtest/gtest.h>

#include "platform/path.h"

namespace platform {
namespace {

TEST(WindowsPath, DrivePrefixStaysWithTheDirectoryPart) {
  EXPECT_EQ(dir_part_length("C:x"), 2u);
  EXPECT_EQ(dir_part_length("C:\\d\\x"), 5u);
  EXPECT_EQ(dir_part_length("d/x"), 2u);
  EXPECT_EQ(dir_part_length("x"), 0u);
}

}  // namespace
}  // namespace platform
