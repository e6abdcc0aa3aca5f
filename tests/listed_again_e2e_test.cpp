// The real binary over names that an earlier file of the same run changes.
// With /m, where another program saves a file while the run goes on: the
// system may give the new file the number of an input the run removed a
// moment ago, and the file is still converted at its turn, as the run passes
// over only its own outputs and the names it took away. In every mode, a
// copy in "Cod" listed after its input is met as the input's commit left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/ext4_mount.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ListedAgainEndToEnd, FileSavedUnderARemovedInputsNumberIsConverted) {
  ScratchDir dir;
  const fs::path w = dir / "mnt";
  // Without flexible groups, the "Cod" made at the top goes to a group of its
  // own, and so do the outputs in it: a number freed here stays free until
  // the next file made here.
  Ext4Mount ext4(dir / "image", w, 2048, "^flex_bg");
  if (!ext4.ok()) GTEST_SKIP() << ext4.why_not();
  write_file(w / "a.txt", "the first");
  // Long enough to convert and wipe that the run can be held still meanwhile.
  write_file(w / "b.bin", std::string(std::size_t{24} << 20, 'b'));
  write_file(w / "c.txt", "the old c");
  const ino_t freed = inode_of(w / "a.txt");

  BackgroundRun run({"/p", password, "/e", "/m", "*"}, w);
  ASSERT_TRUE(run.wait_until_shown("  CLEAN  : 'b.bin'"));
  ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
  const std::string seen = run.out();
  // Another program saves c.txt: written under another name, renamed over it.
  write_file(w / "c.new", "the new c");
  fs::rename(w / "c.new", w / "c.txt");
  const ino_t taken = inode_of(w / "c.txt");
  ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
  const RunResult r = run.wait();
  if (seen.find("c.txt") != std::string::npos) GTEST_SKIP() << "the run was past b.bin when held";
  if (taken != freed) GTEST_SKIP() << "the file system gave the new file another number";

  EXPECT_EQ(r.out,
            "ENCODE   : 'a.txt' - OK\n"
            "  CLEAN  : 'a.txt' - OK\n"
            "  DELETE : 'a.txt' - OK\n"
            "ENCODE   : 'b.bin' - OK\n"
            "  CLEAN  : 'b.bin' - OK\n"
            "  DELETE : 'b.bin' - OK\n"
            "ENCODE   : 'c.txt' - OK\n"
            "  CLEAN  : 'c.txt' - OK\n"
            "  DELETE : 'c.txt' - OK\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(content_of(w / "Cod/c.txt"), enc("the new c"));
  EXPECT_FALSE(fs::exists(w / "c.txt")) << "the new c.txt was passed over";
}

// Copies of the inputs in "Cod" from an earlier run, and the inputs changed
// since: a run over '*' 'Cod/*' meets each copy as its input's turn left it,
// as a run that commits each file on its own (too few descriptors for a
// batch) does. Five files are opened at their turn, forty read ahead.
TEST(ListedAgainEndToEnd, CopyInCodListedAfterItsInputIsTheNewOne) {
  const auto fixture = [](const fs::path& d, int files) {
    fs::create_directories(d / "Cod");
    for (int i = 0; i < files; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
      write_file(d / "Cod" / name, enc("the old " + name));
      write_file(d / name, "the new " + name);
    }
  };
  for (const char* mode : {"", "/m", "/o"}) {
    for (const int files : {5, 40}) {
      SCOPED_TRACE(std::string(mode) + " over " + std::to_string(files) + " files");
      std::vector<std::string> args = {"/p", password, "/e", "*", "Cod/*"};
      if (*mode) args.insert(args.begin() + 3, mode);
      ScratchDir batched, alone;
      fixture(batched.path(), files);
      fixture(alone.path(), files);
      const RunResult r = run_corvos2(args, batched.path());
      std::vector<std::string> one_at_a_time = {"--nofile=24:24", CORVOS2_BINARY};
      one_at_a_time.insert(one_at_a_time.end(), args.begin(), args.end());
      const RunResult expected = run_corvos2(one_at_a_time, alone.path(), "/usr/bin/prlimit");
      ASSERT_EQ(expected.exit_code, 0) << expected.out << expected.err;
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(temp_suffix_hidden(r.out, r.pid), temp_suffix_hidden(expected.out, expected.pid));
      EXPECT_TRUE(snapshot(batched.path()) == snapshot(alone.path()))
          << listing(batched.path()) << "\n"
          << listing(alone.path());
      if (*mode == '\0') {
        EXPECT_EQ(content_of(batched / "Cod/Cod/b1"), enc(enc("the new b1")));
      }
    }
  }
}

}  // namespace
}  // namespace testing_support
