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
#include "platform/directory.h"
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

// The file `p` opened and locked as a /m job holds its input; `printed` gets
// what the wipe prints.
std::optional<LockedInput> locked(const fs::path& p) {
  const platform::Directory d = platform::open_directory(p.parent_path().string());
  return open_locked_input(d, p.filename().string(), true);
}

Wiped wipe(const LockedInput& in, const fs::path& p, std::string& printed) {
  Console console(&printed);
  return wipe_file(in, p.string(), console);
}

TEST(Wipe, ZerosOverTheWholeLengthOfTheSameFile) {
  ScratchDir dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, wipe_piece - 1,
                        wipe_piece, wipe_piece + 1, 2 * wipe_piece + 1808}) {
    const fs::path p = dir / ("f" + std::to_string(n));
    write_file(p, content(n));
    const auto in = locked(p);
    ASSERT_TRUE(in) << n;
    std::string printed;
    EXPECT_EQ(wipe(*in, p, printed), Wiped::all) << n;
    EXPECT_EQ(printed, "  CLEAN  : '" + p.string() + "' - OK\n");
    EXPECT_EQ(read_file(p), std::string(n, '\0')) << n;
  }
}

TEST(Wipe, RefusalsLeaveTheContentAsItWas) {
  ScratchDir dir;
  write_file(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms(0444));
  write_file(dir / "shared", "shared content");
  fs::create_hard_link(dir / "shared", dir / "other");
  write_file(dir / "grows", "a log");
  const struct {
    const char* name;
    Wiped result;
    const char* outcome;
  } cases[] = {
      {"ro", Wiped::nothing, " - ERROR (can't open file)\n"},  // read-only, also for root
      {"shared", Wiped::nothing, " - ERROR\n"},       // its content lives on under the other name
      {"grows", Wiped::input_changed, " - ERROR\n"},  // appended to since it was converted
  };
  for (const auto& c : cases) {
    const auto in = locked(dir / c.name);
    ASSERT_TRUE(in) << c.name;
    if (std::string(c.name) == "grows") {
      std::FILE* f = std::fopen((dir / "grows").c_str(), "ab");
      std::fputs(" and a line more", f);
      std::fclose(f);
    }
    std::string printed;
    EXPECT_EQ(wipe(*in, dir / c.name, printed), c.result) << c.name;
    EXPECT_EQ(printed, "  CLEAN  : '" + (dir / c.name).string() + "'" + c.outcome);
  }
  EXPECT_EQ(read_file(dir / "ro"), "read-only");
  EXPECT_EQ(read_file(dir / "other"), "shared content");
  EXPECT_EQ(read_file(dir / "grows"), "a log and a line more");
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
  const auto in = locked(p);
  ASSERT_TRUE(in);
  std::string printed;
  EXPECT_EQ(wipe(*in, p, printed), Wiped::partly);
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
  const auto in = locked(p);
  ASSERT_TRUE(in);
  std::string printed;
  ASSERT_EQ(wipe(*in, p, printed), Wiped::all);
  // Emptying the file first would free these blocks, old content and all, and
  // write the zeros elsewhere.
  EXPECT_EQ(extents(p), before);
}

}  // namespace
}  // namespace files
