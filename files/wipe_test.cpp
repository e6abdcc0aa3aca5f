#include "files/wipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/console.h"
#include "platform/file_status.h"
#include "tests/scratch_dir.h"
#include "tests/tmpfs_mount.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

std::string content(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

platform::file_status status_of(const fs::path& p) {
  platform::file_status st;
  EXPECT_EQ(platform::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Runs clean_file for the file `p` as it is now (or as `converted`), returning
// its result; `printed` gets what it printed.
int clean(const fs::path& p, const platform::file_status& converted, std::string& printed) {
  Console console(&printed);
  return clean_file(p.c_str(), converted, console);
}

TEST(Wipe, ZerosOverTheWholeLengthOfTheSameFile) {
  ScratchDir dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, wipe_piece - 1,
                        wipe_piece, wipe_piece + 1, 2 * wipe_piece + 1808}) {
    const fs::path p = dir / ("f" + std::to_string(n));
    write_file(p, content(n));
    const platform::file_status before = status_of(p);
    std::string printed;
    EXPECT_EQ(clean(p, before, printed), 0) << n;
    EXPECT_EQ(printed, "  CLEAN  : '" + p.string() + "' - OK\n");
    EXPECT_EQ(read_file(p), std::string(n, '\0')) << n;
    EXPECT_TRUE(platform::same_file(status_of(p), before));
  }
}

TEST(Wipe, CannotOpenLeavesEverythingAsItWas) {
  ScratchDir dir;
  write_file(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms(0444));
  write_file(dir / "target", "target");
  fs::create_symlink("target", dir / "link");
  write_file(dir / "f", "converted");
  const platform::file_status converted = status_of(dir / "f");
  fs::rename(dir / "f", dir / "moved");
  write_file(dir / "f", "another file");  // put in the converted file's place

  const struct {
    const char* name;
    platform::file_status converted;
  } cases[] = {
      {"gone", converted},                  // not created, unlike an emptying open
      {"ro", status_of(dir / "ro")},        // read-only, also for root
      {"link", status_of(dir / "target")},  // never through a link
      {"f", converted},                     // no longer the file that was converted
  };
  for (const auto& c : cases) {
    std::string printed;
    EXPECT_EQ(clean(dir / c.name, c.converted, printed), -1) << c.name;
    EXPECT_EQ(printed, "  CLEAN  : '" + (dir / c.name).string() + "' - ERROR (can't open file)\n");
  }
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_EQ(read_file(dir / "ro"), "read-only");
  EXPECT_EQ(read_file(dir / "target"), "target");
  EXPECT_EQ(read_file(dir / "f"), "another file");
  EXPECT_EQ(read_file(dir / "moved"), "converted");
}

TEST(Wipe, FileWithAnotherNameKeepsItsContent) {
  ScratchDir dir;
  write_file(dir / "f", "shared content");
  fs::create_hard_link(dir / "f", dir / "other");
  std::string printed;
  EXPECT_EQ(clean(dir / "f", status_of(dir / "f"), printed), -1);
  EXPECT_EQ(printed, "  CLEAN  : '" + (dir / "f").string() + "' - ERROR\n");
  EXPECT_EQ(read_file(dir / "other"), "shared content");
}

TEST(Wipe, LengthBeyondFourGigabytesIsWipedWhole) {
  ScratchDir dir;
  TmpfsMount small(dir / "small", "size=1m");
  if (!small.ok()) GTEST_SKIP() << small.why_not();
  // A sparse file that the 1 MiB file system can hold only while it is sparse:
  // wiping all of it must run out of space, whereas a length cut to 32 bits
  // (100 bytes) would fit.
  const fs::path p = dir / "small" / "sparse";
  write_file(p, "");
  fs::resize_file(p, (std::uintmax_t{1} << 32) + 100);
  std::string printed;
  EXPECT_EQ(clean(p, status_of(p), printed), -1);
  EXPECT_EQ(printed, "  CLEAN  : '" + p.string() + "' - ERROR\n");
}

// Physical extents of a file (logical offset, physical offset, length), or
// nothing when the file system does not tell.
std::optional<std::vector<std::vector<__u64>>> extents(const fs::path& p) {
  const int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::vector<char> buf(sizeof(fiemap) + 64 * sizeof(fiemap_extent), 0);
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 64;
  const int rc = ioctl(fd, FS_IOC_FIEMAP, map);
  close(fd);
  if (rc != 0 || map->fm_mapped_extents == 0) return std::nullopt;
  std::vector<std::vector<__u64>> out;
  for (__u32 i = 0; i < map->fm_mapped_extents; ++i)
    out.push_back({map->fm_extents[i].fe_logical, map->fm_extents[i].fe_physical,
                   map->fm_extents[i].fe_length});
  return out;
}

TEST(Wipe, OverwritesTheBlocksThatHeldTheContent) {
  ScratchDir dir;
  struct statfs sfs;
  // Only where a file's blocks are overwritten where they lie (not copy on write).
  if (statfs(dir.path().c_str(), &sfs) != 0 ||
      (sfs.f_type != EXT4_SUPER_MAGIC && sfs.f_type != XFS_SUPER_MAGIC))
    GTEST_SKIP() << "file system may move blocks on every write";
  const fs::path p = dir / "f";
  write_file(p, content(3 * wipe_piece + 5));
  const auto before = extents(p);
  if (!before) GTEST_SKIP() << "file system does not report extents";
  std::string printed;
  ASSERT_EQ(clean(p, status_of(p), printed), 0);
  // Emptying the file first would free these blocks, old content and all, and
  // write the zeros elsewhere.
  EXPECT_EQ(extents(p), before);
}

}  // namespace
}  // namespace files
