// What a listed entry turned out to be at its turn, where a plain run and /c
// meet it differently: a file that vanished before its turn ends a plain run
// (exit code 1, nothing after it touched) but is one missing file of the
// stream with /c, the files after it still streamed; a FIFO is passed over
// after its line in a plain run (exit code 0) but fails a run with /c.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Long enough to convert that the run can be held still while it does.
constexpr std::size_t big_size = std::size_t{64} << 20;
const std::string last = "the file listed last\n";

enum class Second { vanishes, is_a_fifo };

struct Case {
  const char* name;
  bool to_standard_output;
  Second second;
  std::string out;  // with /c: after the bytes of "big" (and of "last", when streamed)
  std::string err;
  int exit_code;
  bool last_converted;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EntryAtTurn : public ::testing::TestWithParam<Case> {};

TEST_P(EntryAtTurn, PlainRunAndStandardOutputEachAsTheirRuleSays) {
  const Case& c = GetParam();
  ScratchDir dir;
  {
    // Sparse: quick to make, and converting it still takes a while.
    std::FILE* big = std::fopen((dir / "big").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), big_size), 0);
    std::fclose(big);
  }
  if (c.second == Second::is_a_fifo)
    ASSERT_EQ(mkfifo((dir / "second").c_str(), 0644), 0);
  else
    write_file(dir / "second", "listed, then gone");
  write_file(dir / "z_last", last);
  std::vector<std::string> args{"/p", password, "/e"};
  if (c.to_standard_output) args.push_back("/c");
  for (const char* mask : {"big", "second", "z_last"}) args.push_back(mask);

  BackgroundRun run(args, dir.path());
  if (c.second == Second::vanishes) {
    // Every mask is listed before the first conversion shows.
    ASSERT_TRUE(c.to_standard_output ? wait_until([&] { return !run.out().empty(); })
                                     : run.wait_until_shown("ENCODE   : 'big'"));
    ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
    fs::remove(dir / "second");
    ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
  }
  const RunResult r = run.wait();
  if (c.to_standard_output) {
    ASSERT_GE(r.out.size(), big_size);
    EXPECT_TRUE(r.out.compare(0, big_size, enc(std::string(big_size, '\0'))) == 0);
    EXPECT_EQ(r.out.substr(big_size), c.last_converted ? enc(last) : "");
    EXPECT_FALSE(fs::exists(dir / "Cod")) << "nothing created";
  } else {
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(fs::exists(dir / "Cod/z_last"), c.last_converted);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, EntryAtTurn,
    ::testing::Values(
        Case{"VanishedEndsAPlainRun", false, Second::vanishes,
             "ENCODE   : 'big' - OK\nCan't read attributes of file 'second'\n", "", 1, false},
        Case{"VanishedIsOneMissingFileOfTheStream", true, Second::vanishes, "",
             "Can't read attributes of file 'second'\n", 1, true},
        Case{"FifoIsPassedOverInAPlainRun", false, Second::is_a_fifo,
             "ENCODE   : 'big' - OK\nWrong file type 'second'\nENCODE   : 'z_last' - OK\n", "", 0,
             true},
        Case{"FifoFailsARunToStandardOutput", true, Second::is_a_fifo, "",
             "Wrong file type 'second'\n", 1, true}),
    RowName());

}  // namespace
}  // namespace testing_support
