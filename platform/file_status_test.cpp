/*
 * Checks the mode word on made-up values, then stat on real files of several kinds. The file
 * system cases cover links, which must not be followed, paths with backslashes, hard links and
 * sizes beyond 32 bits.
 */
#include "platform/file_status.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

// 0644 is 0x1a4, so a regular file gives 0x8000 + 0x1a4 = 0x81a4. Setuid and sticky vanish: 04755
// ends as 0x1ed and 01777 as 0x1ff. Links, devices and sockets share 0x2000.
TEST(ModeWord, TypeBitAndPermissionBits) {
  const struct {
    unsigned posix;
    std::uint16_t word;
  } cases[] = {
      {S_IFREG | 0644, 0x81a4},  {S_IFREG | 0444, 0x8124}, {S_IFREG | 04755, 0x81ed},
      {S_IFDIR | 01777, 0x41ff}, {S_IFIFO | 0600, 0x1180}, {S_IFLNK | 0777, 0x21ff},
      {S_IFCHR | 0666, 0x21b6},  {S_IFBLK | 0660, 0x21b0}, {S_IFSOCK | 0755, 0x21ed},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_word(c.posix), c.word) << std::oct << c.posix;
}

TEST(Stat, RealFilesJudgedWithoutFollowingLinks) {
  ScratchDir dir;
  write_file(dir / "f", "hello");
  // Set explicitly, because the bits a new file gets depend on the umask.
  fs::permissions(dir / "f", fs::perms(0640));
  fs::create_directory(dir / "d");
  fs::create_symlink("f", dir / "link");
  fs::create_symlink("d", dir / "dlink");
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);

  file_status st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.mode, mode_regular | 0640);
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(st.nlink, 1u);
  ASSERT_EQ(stat((dir / "d").c_str(), &st), 0);
  // Only the type bits are compared, as the directory's permissions come from the umask.
  EXPECT_EQ(st.mode & 0xf000, mode_directory);
  ASSERT_EQ(stat((dir / "p").c_str(), &st), 0);
  EXPECT_EQ(st.mode, mode_fifo | 0600);
  // Following the links would report a regular file and a directory here.
  for (const char* link : {"link", "dlink"}) {
    ASSERT_EQ(stat((dir / link).c_str(), &st), 0);
    EXPECT_EQ(st.mode & 0xf000, mode_device) << link;
  }
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_EQ(st.mode & 0xf000, mode_device);

  EXPECT_EQ(stat((dir / "missing").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Stat, BackslashPathsAndIdentity) {
  ScratchDir dir;
  fs::create_directory(dir / "d");
  write_file(dir / "d" / "f", "x");
  // A second name for the same inode: the link count becomes 2 and both names must compare as one
  // file.
  fs::create_hard_link(dir / "d" / "f", dir / "g");
  std::string back = (dir / "d" / "f").string();
  for (char& c : back)
    if (c == '/') c = '\\';
  file_status a, b, c;
  ASSERT_EQ(stat(back.c_str(), &a), 0);
  ASSERT_EQ(stat((dir / "g").c_str(), &b), 0);
  ASSERT_EQ(stat((dir / "d").c_str(), &c), 0);
  EXPECT_EQ(a.nlink, 2u);
  EXPECT_TRUE(same_file(a, b));
  EXPECT_FALSE(same_file(a, c));
}

TEST(Stat, SizeBeyondFourGigabytes) {
  ScratchDir dir;
  write_file(dir / "big", "");
  // 5368709127 bytes; cut to 32 bits it would read 1073741831, so a narrowed size shows.
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;  // sparse: takes no space
  ASSERT_EQ(truncate((dir / "big").c_str(), static_cast<off_t>(size)), 0);
  file_status st;
  ASSERT_EQ(stat((dir / "big").c_str(), &st), 0);
  EXPECT_EQ(st.size, size);
}

}  // namespace
}  // namespace platform
