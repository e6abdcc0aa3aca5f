// Failed writes of the output while the conversion writes on its helper
// thread. The output is born without a name (or under a temporary name that
// holds the process id), which no tracer can be told beforehand, so a
// preloaded fault (tests/support/faults/) fails the N-th write to a file in dir/Cod
// that has no name yet, on whichever thread makes it, and logs which thread
// that was. Each must end as a failed conversion that leaves the input alone
// and no temporary file behind. The other input of each run lies in a folder
// of its own, so that only a.bin's output is counted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "abcd";

void make_fixture(const fs::path& d) {
  std::string big(5000000, '\0');  // several of the conversion's chunks
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 11 + i / 5003);
  write_file(d / "a.bin", big);
  fs::create_directory(d / "sub");
  write_file(d / "sub/b.txt", "after the failed one");
}

struct Faulted {
  RunResult run;
  std::string log;  // one line per fault that fired
};

// Runs the binary in `dir` with `args`; the `when`-th write to a.bin's
// output (a file without a name in dir/Cod, as /proc shows it) fails with
// ENOSPC, or with `signal` set gets that signal instead.
Faulted run_with_write_fault(const fs::path& dir, const std::vector<std::string>& args, int when,
                             int signal = 0) {
  ScratchDir logdir;
  const std::string log = (logdir / "fault.log").string();
  std::vector<std::string> words = {
      "LD_PRELOAD=" CORVOS2_SYSCALL_FAULT, "CORVOS2_FAULT_SYSCALL=" + std::to_string(SYS_write),
      "CORVOS2_FAULT_WHEN=" + std::to_string(when), "CORVOS2_FAULT_ERRNO=28",
      "CORVOS2_FAULT_PATH=" + (dir / "Cod/#").string(), "CORVOS2_FAULT_LOG=" + log,
      // A sanitizer build's runtime must come first; the fault library comes
      // before it here, which is harmless for this test.
      "ASAN_OPTIONS=verify_asan_link_order=0"};
  if (signal) words.push_back("CORVOS2_FAULT_SIGNAL=" + std::to_string(signal));
  words.push_back(CORVOS2_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  Faulted f;
  f.run = run_corvos2(words, dir, "/usr/bin/env");
  f.log = fs::exists(log) ? read_file(log) : "";
  return f;
}

TEST(ThreadedWriteFaults, EveryFailedWriteFailsTheConversion) {
  int injected = 0, on_helper = 0;
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{}, std::vector<std::string>{"/m"}}) {
    std::vector<std::string> args = {"/p", password, "/e"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.insert(args.end(), {"a.bin", "sub/b.txt"});
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::to_string(switches.size()) + " switches, write #" + std::to_string(when));
      ScratchDir dir;
      make_fixture(dir.path());
      const Snapshot before = snapshot(dir.path());
      const Faulted f = run_with_write_fault(dir.path(), args, when);
      if (f.log.empty()) {
        EXPECT_GT(when, 2) << "no write to fail";
        break;
      }
      ++injected;
      on_helper += f.log.find("helper thread") != std::string::npos;
      EXPECT_EQ(f.run.out.rfind("ENCODE   : 'a.bin' - ERROR\n", 0), 0u) << f.run.out;
      EXPECT_NE(f.run.out.find("ENCODE   : 'sub/b.txt' - OK\n"), std::string::npos) << f.run.out;
      EXPECT_EQ(read_file(dir / "a.bin"), before.at("a.bin"));
      EXPECT_FALSE(fs::exists(dir / "Cod/a.bin"));
      EXPECT_EQ(check_invariant(dir.path(), before, {"a.bin", "sub/b.txt"}, password, false), "");
      for (const auto& e : fs::directory_iterator(dir / "Cod"))
        EXPECT_EQ(e.path().filename().string().rfind("a.bin_", 0), std::string::npos) << e.path();
    }
  }
  EXPECT_GT(on_helper, 0) << "no fault met the helper thread";
  std::printf("%d faults injected, %d on the helper thread\n", injected, on_helper);
}

// An interrupt taken on the helper thread, in the middle of the output's
// writes (the fault's log says which thread took it): the incomplete output
// goes, the input and the earlier output stay, and the process ends by the
// signal.
TEST(ThreadedWriteFaults, InterruptOnTheHelperThread) {
  ScratchDir dir;
  make_fixture(dir.path());
  write_file(dir / "sub/0.txt", "done before");
  const Snapshot before = snapshot(dir.path());
  const Faulted f = run_with_write_fault(
      dir.path(), {"/p", password, "/e", "/m", "sub/0.txt", "a.bin"}, 3, SIGTERM);
  ASSERT_NE(f.log.find("on the helper thread"), std::string::npos) << f.log;
  EXPECT_EQ(f.run.signal, SIGTERM) << f.run.out;
  EXPECT_FALSE(fs::exists(dir / "Cod/a.bin"));
  EXPECT_EQ(read_file(dir / "a.bin"), before.at("a.bin"));
  EXPECT_EQ(read_file(dir / "sub/Cod/0.txt"), enc("done before", password));
  EXPECT_EQ(check_invariant(dir.path(), before, {"sub/0.txt", "a.bin"}, password, false), "");
  for (const auto& e : fs::directory_iterator(dir / "Cod"))
    EXPECT_EQ(e.path().filename().string().rfind("a.bin_", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace testing_support
