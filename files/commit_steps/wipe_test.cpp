#include "files/commit_steps/wipe.h"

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

#include "platform/directory.h"
#include "tests/support/locked_input.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/wipe_unnamed.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::TmpfsMount;
using testing_support::wipe_unnamed;
using testing_support::write_file;

std::string content(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The file `p` opened and locked as a /m job holds its input.
std::optional<LockedInput> locked(const fs::path& p, WillGoAway will_go_away = WillGoAway::yes) {
  const platform::Directory d = platform::open_directory(p.parent_path().string()).value_or({});
  return testing_support::locked_input(d, p.filename().string(), will_go_away);
}

// A second descriptor, opened while the file still has its name, to read what
// the wipe left once the name is gone.
class Reader {
 public:
  explicit Reader(const fs::path& p) : fd_(open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Reader() { close(fd_); }
  int fd() const { return fd_; }
  std::string all() const {
    std::string s;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, at);
      if (n <= 0) return s;
      s.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

TEST(Wipe, ZerosOverTheWholeLengthOfTheSameFile) {
  ScratchDir dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, wipe_piece - 1,
                        wipe_piece, wipe_piece + 1, 2 * wipe_piece + 1808}) {
    const fs::path p = dir / ("f" + std::to_string(n));
    write_file(p, content(n));
    const auto in = locked(p);
    ASSERT_TRUE(in) << n;
    ASSERT_EQ(check_wipe(*in), WipeCheck::may_wipe) << n;
    const Reader r(p);
    fs::remove(p);
    EXPECT_EQ(wipe_unnamed(*in), Wiped::all) << n;
    EXPECT_EQ(r.all(), std::string(n, '\0')) << n;
  }
}

TEST(Wipe, RefusalsLeaveTheContentAsItWas) {
  ScratchDir dir;
  write_file(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms(0444));
  write_file(dir / "shared", "shared content");
  fs::create_hard_link(dir / "shared", dir / "other");
  write_file(dir / "grows", "a log");
  write_file(dir / "reader", "opened for reading only");
  const struct {
    const char* name;
    WipeCheck check;
  } cases[] = {
      {"ro", WipeCheck::read_only},        // also for root
      {"shared", WipeCheck::shared},       // its content lives on under the other name
      {"grows", WipeCheck::changed},       // appended to since it was converted
      {"reader", WipeCheck::cannot_write}  // not opened for writing
  };
  for (const auto& c : cases) {
    const auto in =
        locked(dir / c.name, std::string(c.name) != "reader" ? WillGoAway::yes : WillGoAway::no);
    ASSERT_TRUE(in) << c.name;
    if (std::string(c.name) == "grows") {
      std::FILE* f = std::fopen((dir / "grows").c_str(), "ab");
      std::fputs(" and a line more", f);
      std::fclose(f);
    }
    EXPECT_EQ(check_wipe(*in), c.check) << c.name;
  }
  EXPECT_EQ(read_file(dir / "ro"), "read-only");
  EXPECT_EQ(read_file(dir / "other"), "shared content");
  EXPECT_EQ(read_file(dir / "grows"), "a log and a line more");
}

TEST(Wipe, FileThatStillHasANameIsNotWritten) {
  ScratchDir dir;
  write_file(dir / "f", "still named");
  const auto in = locked(dir / "f");
  ASSERT_TRUE(in);
  // Linked again after its checks: the other name would lead to zeros.
  fs::create_hard_link(dir / "f", dir / "late");
  fs::remove(dir / "f");
  EXPECT_EQ(wipe_unnamed(*in), Wiped::nothing);
  EXPECT_EQ(read_file(dir / "late"), "still named");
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
  fs::remove(p);
  EXPECT_EQ(wipe_unnamed(*in), Wiped::partly);
}

// Physical extents of a file (logical offset, physical offset, length), or
// nothing when the file system does not tell.
std::optional<std::vector<std::vector<__u64>>> extents(int fd) {
  std::vector<char> buf(sizeof(fiemap) + 64 * sizeof(fiemap_extent), 0);
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 64;
  const int rc = ioctl(fd, FS_IOC_FIEMAP, map);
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
  const Reader r(p);
  const auto before = extents(r.fd());
  if (!before) GTEST_SKIP() << "file system does not report extents";
  const auto in = locked(p);
  ASSERT_TRUE(in);
  fs::remove(p);
  ASSERT_EQ(wipe_unnamed(*in), Wiped::all);
  // Emptying the file first would free these blocks, old content and all, and
  // write the zeros elsewhere.
  EXPECT_EQ(extents(r.fd()), before);
}

}  // namespace
}  // namespace files
