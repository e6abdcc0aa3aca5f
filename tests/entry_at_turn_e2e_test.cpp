// What a listed entry turned out to be at its turn, where a plain run and /c
// meet it differently: a file that vanished before its turn ends a plain run
// (exit code 1, nothing after it touched) but is one missing file of the
// stream with /c, the files after it still streamed; a FIFO is passed over
// after its line in a plain run (exit code 0) but fails a run with /c.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const std::string piped = "what standard input gives\n";
const std::string last = "the file listed last\n";

enum class Second { vanishes, is_a_fifo };

struct Case {
  const char* name;
  bool to_standard_output;
  Second second;
  std::string out;  // with /c, the converted bytes
  std::string err;
  int exit_code;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Sparse: quick to make, and converting it (and syncing its output) still
// takes a while.
void make_big(const fs::path& p) {
  std::FILE* big = std::fopen(p.c_str(), "wb");
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(ftruncate(fileno(big), 128 << 20), 0);
  std::fclose(big);
}

// A plain run over "big", `second` and "z_last"; when `second` vanishes, it
// goes while the run is held still in the conversion of "big", after every
// mask was listed.
RunResult plain_run(const fs::path& dir, Second second) {
  make_big(dir / "big");
  BackgroundRun run({"/p", password, "/e", "big", "second", "z_last"}, dir);
  if (second == Second::vanishes) {
    EXPECT_TRUE(run.wait_until_shown("ENCODE   : 'big'"));
    EXPECT_EQ(kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
    fs::remove(dir / "second");
    EXPECT_EQ(kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
  }
  return run.wait();
}

// A run with /c over standard input, `second` and "z_last"; when `second`
// vanishes, it goes once the run has read what standard input gave (every
// mask was listed before), and standard input ends after that.
RunResult run_to_standard_output(const fs::path& dir, Second second) {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const pid_t pid =
      spawn(corvos2_words({"/p", password, "/e", "/c", "-", "second", "z_last"}),
            [&] { return give_standard(ends[0], fileno(out), fileno(err), dir.c_str()); });
  close(ends[0]);
  EXPECT_EQ(write(ends[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  if (second == Second::vanishes) {
    EXPECT_TRUE(wait_until([&] {
      int waiting = -1;
      return ioctl(ends[1], FIONREAD, &waiting) == 0 && waiting == 0;
    }));
    fs::remove(dir / "second");
  }
  close(ends[1]);
  const Ending end = wait_for_end(pid);
  RunResult r;
  r.exit_code = end.signal == 0 ? end.exit_code : -1;
  r.out = whole_file(out);
  r.err = whole_file(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

class EntryAtTurn : public ::testing::TestWithParam<Case> {};

TEST_P(EntryAtTurn, AsEachRunsRuleSays) {
  const Case& c = GetParam();
  ScratchDir dir;
  if (c.second == Second::is_a_fifo)
    ASSERT_EQ(mkfifo((dir / "second").c_str(), 0644), 0);
  else
    write_file(dir / "second", "listed, then gone");
  write_file(dir / "z_last", last);
  const RunResult r = c.to_standard_output ? run_to_standard_output(dir.path(), c.second)
                                           : plain_run(dir.path(), c.second);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_code, c.exit_code);
  if (c.to_standard_output) {
    EXPECT_FALSE(fs::exists(dir / "Cod")) << "nothing created";
  } else {
    EXPECT_EQ(fs::exists(dir / "Cod/z_last"), c.second == Second::is_a_fifo)
        << "converted only where the run went on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, EntryAtTurn,
    ::testing::Values(Case{"VanishedEndsAPlainRun", false, Second::vanishes,
                           "ENCODE   : 'big' - OK\nCan't read attributes of file 'second'\n", "",
                           1},
                      Case{"VanishedIsOneMissingFileOfTheStream", true, Second::vanishes,
                           enc(piped) + enc(last), "Can't read attributes of file 'second'\n", 1},
                      Case{"FifoIsPassedOverInAPlainRun", false, Second::is_a_fifo,
                           "ENCODE   : 'big' - OK\nWrong file type 'second'\n"
                           "ENCODE   : 'z_last' - OK\n",
                           "", 0},
                      Case{"FifoFailsARunToStandardOutput", true, Second::is_a_fifo,
                           enc(piped) + enc(last), "Wrong file type 'second'\n", 1}),
    RowName());

}  // namespace
}  // namespace testing_support
