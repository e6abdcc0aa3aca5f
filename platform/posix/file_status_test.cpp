/*
 * Checks that the size of a file beyond 4 GiB comes back whole from a status asked through its
 * directory's handle.
 */
#include "platform/file_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/directory.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(Status, SizeBeyondFourGigabytes) {
  ScratchDir dir;
  write_file(dir / "big", "");
  // 5 GiB and 7 bytes: cut to 32 bits, the size would read 1073741831, which is 1 GiB and 7.
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;  // sparse: takes no space
  ASSERT_EQ(truncate((dir / "big").c_str(), static_cast<off_t>(size)), 0);
  const Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  const auto st = status_without_following_links(d, "big");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, size);
}

}  // namespace
}  // namespace platform
