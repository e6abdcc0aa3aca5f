// An input whose name another run takes between the run's open and its lock:
// the preloaded fault removes the name right before the lock, as a run that
// wiped and deleted it (holding its own lock until then) leaves it. The file
// is not converted, nothing of it is left in "Cod", and the run goes on. With
// a second name, the one taken is told from the one left by its name.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct TakenCase {
  const char* name;
  std::vector<std::string> switches;
  bool second_name;  // a.txt has another name, kept.txt, which stays
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

const TakenCase taken_cases[] = {
    {"plain", {}, false},
    {"m", {"/m"}, false},
    {"o", {"/o"}, false},
    {"plain, one of two names", {}, true},
    {"m, one of two names", {"/m"}, true},
};

class TakenBeforeLock : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TakenBeforeLock, IsNotConverted) {
  const TakenCase& c = GetParam();
  ScratchDir dir, logdir;
  write_file(dir / "a.txt", "first");
  write_file(dir / "b.txt", "second");
  if (c.second_name) fs::create_hard_link(dir / "a.txt", dir / "kept");
  const std::string log = (logdir / "fault.log").string();
  std::vector<std::string> args = {"LD_PRELOAD=" CORVOS2_SYSCALL_FAULT,
                                   "CORVOS2_FAULT_SYSCALL=" + std::to_string(SYS_fcntl),
                                   "CORVOS2_FAULT_WHEN=1",
                                   "CORVOS2_FAULT_REMOVE_NAME=1",
                                   "CORVOS2_FAULT_PATH=" + (dir / "a.txt").string(),
                                   "CORVOS2_FAULT_LOG=" + log,
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   CORVOS2_BINARY,
                                   "/p",
                                   "abcd",
                                   "/e"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back("*.txt");
  const RunResult r = run_corvos2(args, dir.path(), "/usr/bin/env");
  ASSERT_TRUE(fs::exists(log)) << "the name was not taken: " << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("ENCODE   : 'a.txt' - ERROR (can't open file 'a.txt')\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("ENCODE   : 'b.txt' - OK"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_FALSE(fs::exists(dir / "Cod" / "a.txt"));
  if (c.second_name) {
    EXPECT_EQ(read_file(dir / "kept"), "first");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TakenBeforeLock, ::testing::ValuesIn(taken_cases), RowName());

// The same among enough files of one folder that they are read ahead, where
// the thread that reads ahead checks the name by the file's status before its
// open and after its reading: taken between the two, the file is not
// converted either. Whether the thread or the run opened it, it is reported
// as taken ("can't open file", the run goes on) or, found gone at its turn,
// as vanished (the run ends there). Listed after the others, it is most often
// the thread's.
TEST(TakenBeforeLockReadAhead, IsNotConverted) {
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "one of two names" : "its only name");
    ScratchDir dir, logdir;
    constexpr int others = 40;
    for (int i = 0; i < others; ++i) write_file(dir / ("f" + std::to_string(i)), "other");
    write_file(dir / "a", "first");
    if (second_name) fs::create_hard_link(dir / "a", dir / "kept");
    const std::string log = (logdir / "fault.log").string();
    const RunResult r = run_corvos2(
        {"LD_PRELOAD=" CORVOS2_SYSCALL_FAULT, "CORVOS2_FAULT_SYSCALL=" + std::to_string(SYS_fcntl),
         "CORVOS2_FAULT_WHEN=1", "CORVOS2_FAULT_REMOVE_NAME=1",
         "CORVOS2_FAULT_PATH=" + (dir / "a").string(), "CORVOS2_FAULT_LOG=" + log,
         "ASAN_OPTIONS=verify_asan_link_order=0", CORVOS2_BINARY, "/p", "abcd", "/e", "f*", "a"},
        dir.path(), "/usr/bin/env");
    ASSERT_TRUE(fs::exists(log)) << "the name was not taken: " << r.out << r.err;
    const bool taken =
        r.out.find("ENCODE   : 'a' - ERROR (can't open file 'a')\n") != std::string::npos;
    const bool vanished = r.out.find("Can't read attributes of file 'a'\n") != std::string::npos;
    EXPECT_TRUE(taken != vanished) << r.out;
    EXPECT_EQ(r.exit_code, taken ? 0 : 1) << r.out;
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "Cod" / "a"));
    if (second_name) {
      EXPECT_EQ(read_file(dir / "kept"), "first");
    }
  }
}

}  // namespace
}  // namespace testing_support
