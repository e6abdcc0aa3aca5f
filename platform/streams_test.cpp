/*
 * Opens real files in a scratch directory as outputs, inputs and for update in place, and checks
 * what is accepted and what is refused. Results are read back through the path, apart from the
 * open stream: permissions, size, content and file identity. Refusals run from tables of a path
 * and the errno expected, followed by a check that nothing was changed or created. Write errors
 * are provoked with /dev/full, and those checks are skipped where it cannot be opened.
 */
#include "platform/streams.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::perms_of;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// EXPECT, because ASSERT works only in functions that return void; after a failure the test goes
// on with whatever `st` holds.
file_status status_of(const fs::path& p) {
  file_status st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st;
}

// The umask belongs to the whole process, so the old one is put back at the end of the scope.
// Under 022 a file created with 0666 would show 0644, so finding 0600 proves the mode was asked
// for.
struct Umask {
  mode_t old = umask(022);
  ~Umask() { umask(old); }
};

TEST(OpenOutput, NewFileIsForItsOwnerOnly) {
  ScratchDir dir;
  Umask u;
  for (bool exclusive : {false, true}) {
    // A name for each round, since the exclusive one would fail with EEXIST on a file left by the
    // first.
    const fs::path p = dir / (exclusive ? "x" : "n");
    Stream s = fopen_output(p.c_str(), nullptr, exclusive);
    ASSERT_TRUE(s);
    EXPECT_EQ(perms_of(p), 0600u);
    EXPECT_EQ(s.close(), 0);
  }
}

TEST(OpenOutput, ExistingFileIsEmptiedInPlace) {
  ScratchDir dir;
  write_file(dir / "f", "old content");
  fs::permissions(dir / "f", fs::perms(0644));
  const file_status before = status_of(dir / "f");
  Stream s = fopen_output((dir / "f").c_str(), nullptr, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(perms_of(dir / "f"), 0600u) << "not readable by others while it is written";
  // Shorter than the old text on purpose: without emptying, the file would read "new content".
  std::fputs("new", s.get());
  ASSERT_EQ(s.close(), 0);
  EXPECT_EQ(read_file(dir / "f"), "new");
  // Same device and inode: the file was reused, not replaced by a new one of that name.
  EXPECT_TRUE(same_file(status_of(dir / "f"), before));
}

TEST(OpenOutput, RefusalsLeaveEverythingAsItWas) {
  ScratchDir dir;
  write_file(dir / "input", "input");
  write_file(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms(0444));
  write_file(dir / "victim", "victim");
  fs::create_symlink("victim", dir / "link");
  fs::create_symlink("created-through-link", dir / "dangling");
  // Makes "Cod/input" a second path to "input". O_NOFOLLOW concerns the last component only, so
  // the open succeeds and the comparison of device and inode has to refuse it.
  fs::create_directory_symlink(".", dir / "Cod");
  const file_status input = status_of(dir / "input");

  // "link" gives two codes: creation with O_EXCL fails with EEXIST on the link itself, and only a
  // non-exclusive call goes on to the second open, which reports ELOOP.
  const struct {
    const char* path;
    const file_status* not_this;
    bool exclusive;
    int err;
  } cases[] = {
      {"ro", nullptr, false, EACCES},        // read-only, also for root
      {"Cod/input", &input, false, EEXIST},  // the input itself, through a linked directory
      {"link", nullptr, false, ELOOP},       // never through a link
      {"dangling", nullptr, false, ELOOP},  {"link", nullptr, true, EEXIST},
      {"input", nullptr, true, EEXIST},  // exclusive: only a new file
  };
  for (const auto& c : cases) {
    // Cleared so that the code of an earlier case cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(fopen_output((dir / c.path).c_str(), c.not_this, c.exclusive)) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
  }
  EXPECT_EQ(read_file(dir / "input"), "input");
  EXPECT_EQ(read_file(dir / "ro"), "read-only");
  EXPECT_EQ(read_file(dir / "victim"), "victim");
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
}

TEST(OpenOutput, CheckedFlushAndSync) {
  ScratchDir dir;
  Stream s = fopen_output((dir / "f").c_str(), nullptr, false);
  ASSERT_TRUE(s);
  const std::vector<char> data(100, 'x');
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), s.get()), data.size());
  EXPECT_EQ(status_of(dir / "f").size, 0u) << "still in the stream's buffer";
  ASSERT_EQ(sync(s), 0);
  EXPECT_EQ(status_of(dir / "f").size, data.size());
  EXPECT_EQ(s.close(), 0);

  EXPECT_FALSE(fopen_output("/dev/full", nullptr, false)) << "outputs are regular files only";
  // Opened with fopen directly, because fopen_output refuses a device.
  Stream full(std::fopen("/dev/full", "wb"));
  if (!full) GTEST_SKIP() << "no /dev/full on this machine";
  ASSERT_EQ(std::fwrite("abc", 1, 3, full.get()), 3u) << "buffered: no error yet";
  EXPECT_EQ(flush(full), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST(OpenInput, NeverThroughALink) {
  ScratchDir dir;
  write_file(dir / "f", "abc");
  fs::create_symlink("f", dir / "link");
  Stream in = fopen_input((dir / "f").c_str());
  ASSERT_TRUE(in);
  char buf[4] = {};
  // Four bytes asked for, three received: the content ends there.
  EXPECT_EQ(std::fread(buf, 1, 4, in.get()), 3u);
  EXPECT_FALSE(fopen_input((dir / "link").c_str()));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fopen_input((dir / "missing").c_str()));
}

TEST(OpenForUpdate, NeitherCreatesNorEmptiesNorWaits) {
  ScratchDir dir;
  write_file(dir / "f", "content");
  write_file(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms(0444));
  fs::create_symlink("f", dir / "link");
  // Nobody reads this FIFO, so a plain open for writing would wait forever; with O_NONBLOCK it
  // fails at once with ENXIO.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  Fd fd = open_for_update((dir / "f").c_str());
  ASSERT_TRUE(fd);
  // Overwrites the first byte only; the other six stay because the open did not empty the file.
  ASSERT_EQ(write_all(fd, "C", 1), 0);
  ASSERT_EQ(sync(fd), 0);
  EXPECT_EQ(fd.close(), 0);
  EXPECT_EQ(read_file(dir / "f"), "Content");

  const struct {
    const char* path;
    int err;
  } cases[] = {{"missing", ENOENT}, {"ro", EACCES}, {"link", ELOOP}, {"fifo", ENXIO}};
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_FALSE(open_for_update((dir / c.path).c_str())) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(read_file(dir / "ro"), "read-only");
}

TEST(WriteAll, ReportsAFullDevice) {
  Fd fd = open_for_update("/dev/full");
  if (!fd) GTEST_SKIP() << "no /dev/full on this machine";
  // A descriptor has no buffer in between, so the error shows at the write itself, not at a later
  // flush.
  EXPECT_EQ(write_all(fd, "abc", 3), -1);
  EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
}  // namespace platform
