/*
 * Runs the descriptor calls on real files in a scratch directory, with /dev/full standing for a
 * full device and /proc for the size of the descriptor table. The lock tests set several opens of
 * one file, and then a second process, against each other. Checks that need root or /dev/full come
 * last in their tests, so that a skip loses nothing before them.
 */
#include "platform/descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/errors.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::perms_of;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Passes no mode, so `flags` must not hold O_CREAT. A failed open gives an empty Fd, which the
// tests check for.
Fd open_path(const fs::path& p, int flags) { return Fd(open(p.c_str(), flags | O_CLOEXEC)); }

TEST(WholeFileLock, SharedReadersExclusiveWriter) {
  ScratchDir dir;
  write_file(dir / "f", "content");
  Fd a = open_path(dir / "f", O_RDWR), b = open_path(dir / "f", O_RDWR);
  Fd reader = open_path(dir / "f", O_RDONLY);
  ASSERT_TRUE(a && b && reader);

  // Each open of the file is its own lock holder, also within one process.
  ASSERT_FALSE(lock_whole_file(a, LockKind::shared));
  EXPECT_FALSE(lock_whole_file(reader, LockKind::shared));
  // `b` is refused although the same process holds the other locks; locks owned by the process
  // would have let it through.
  EXPECT_EQ(lock_whole_file(b, LockKind::exclusive), std::errc::resource_unavailable_try_again);
  // Both shared locks must go before `b` can have the file alone; closing the only descriptor of
  // an open releases its lock.
  ASSERT_EQ(a.close(), std::error_code());
  ASSERT_EQ(reader.close(), std::error_code());
  ASSERT_FALSE(lock_whole_file(b, LockKind::exclusive));
  Fd c = open_path(dir / "f", O_RDONLY);
  EXPECT_EQ(lock_whole_file(c, LockKind::shared), std::errc::resource_unavailable_try_again);

  // An exclusive lock needs a descriptor open for writing.
  ASSERT_EQ(b.close(), std::error_code());
  // `b` was closed first, so that no lock is left to explain the refusal: `c` is open for reading
  // only.
  EXPECT_EQ(lock_whole_file(c, LockKind::exclusive), std::errc::bad_file_descriptor);
}

// The child locks one byte, reports through the pipe and stays alive, since its lock would vanish
// with it. The parent then asks for the whole file.
TEST(WholeFileLock, MeetsAClassicRecordLockOfAnotherProcess) {
  ScratchDir dir;
  write_file(dir / "f", "content");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open((dir / "f").c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 2;  // a few bytes in the middle are enough to conflict
    l.l_len = 1;
    // An 'n' tells the parent that the lock was never set, so that a missing conflict is not
    // blamed on lock_whole_file.
    const char ok = fd >= 0 && fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  // Waits until the child has tried its lock; asking sooner could find the file still free.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  Fd fd = open_path(dir / "f", O_RDONLY);
  const std::error_code locked = lock_whole_file(fd, LockKind::shared);
  // The child is ended and reaped before the checks below, so that a failure there leaves no
  // process behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(locked, std::errc::resource_unavailable_try_again);
}

TEST(Descriptor, ReadWriteAndStartAgain) {
  ScratchDir dir;
  write_file(dir / "f", "abcdef");
  Fd fd = open_path(dir / "f", O_RDWR);
  ASSERT_TRUE(fd);
  char buf[16];
  const Result<std::size_t> first = read_some(fd, buf, sizeof buf);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 6u);
  // The first read took all six bytes, so this one meets the end: a success with 0, not an error.
  const Result<std::size_t> at_end = read_some(fd, buf, sizeof buf);
  ASSERT_TRUE(at_end) << at_end.error().message();
  EXPECT_EQ(*at_end, 0u);
  // Without this the write would start at position 6 and give "abcdefXY" rather than "XYcdef".
  ASSERT_EQ(seek_to_start(fd), std::error_code());
  ASSERT_FALSE(write_all(fd, "XY", 2));
  ASSERT_EQ(sync(fd), std::error_code());
  EXPECT_EQ(read_file(dir / "f"), "XYcdef");
  const auto st = status_of_open_file(fd);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, FileKind::regular);
  EXPECT_EQ(st->size, 6u);

  // Each write to this device fails with ENOSPC, which no_space must recognise.
  Fd full = open_path("/dev/full", O_WRONLY);
  if (!full) GTEST_SKIP() << "no /dev/full on this machine";
  EXPECT_TRUE(no_space(write_all(full, "abc", 3)));
}

TEST(Descriptor, PermissionBitsAndOwner) {
  ScratchDir dir;
  write_file(dir / "f", "x");
  Fd fd = open_path(dir / "f", O_RDWR);
  ASSERT_TRUE(fd);
  // 04755 & 0777 leaves 0755.
  ASSERT_EQ(set_permissions(fd, 04755), std::error_code());
  EXPECT_EQ(perms_of(dir / "f"), 0755u) << "never setuid";
  ASSERT_EQ(set_permissions(fd, 0444), std::error_code());
  // Permission bits are checked when a file is opened, so a descriptor already open for writing
  // still works on a file made read-only.
  EXPECT_FALSE(write_all(fd, "still open for writing", 5));
  if (getuid() != 0) GTEST_SKIP() << "only root gives files away";
  ASSERT_EQ(set_owner(fd, 65534, 65534), std::error_code());
  struct ::stat s;
  ASSERT_EQ(::stat((dir / "f").c_str(), &s), 0);
  EXPECT_EQ(s.st_uid, 65534u);
  EXPECT_EQ(s.st_gid, 65534u);
}

// The table of descriptors grows to the number asked for (within the limit)
// and nothing is left open: the run calls this before its first thread.
TEST(Descriptor, RoomMadeForDescriptorsLeavesNoneOpen) {
  // Reads a line such as "FDSize:", a tab and 256: substr(7) drops the label and stoul skips the
  // blank. 0 means that no such line was found.
  const auto table_size = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    return 0ul;
  };
  // The iterator's own descriptor is counted too, but equally before and after, so the comparison
  // holds.
  const auto open_count = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::size_t before = table_size();
  ASSERT_GT(before, 0u) << "no FDSize in /proc/self/status";
  // A table of 256 asks for 1024, or for fewer where the limit leaves less; staying within the
  // limit keeps make_room_for_descriptors from cutting the number down.
  const std::size_t wanted = std::min<std::size_t>(before * 4, descriptors_left());
  ASSERT_GT(wanted, before) << "the limit leaves no room to grow the table";
  const auto open_before = open_count();
  make_room_for_descriptors(wanted);
  // The table keeps its size after the high descriptor is closed, so the growth can still be seen
  // here.
  EXPECT_GE(table_size(), wanted);
  EXPECT_EQ(open_count(), open_before);
}

}  // namespace
}  // namespace platform
