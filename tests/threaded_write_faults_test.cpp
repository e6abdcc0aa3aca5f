// Failed writes of the output while the stream conversion writes on its helper
// thread. strace counts each thread's calls apart, so the N-th write to the
// output path (-P) fails in each thread that makes one; every fault that
// fires is on that output, and each must end as a failed conversion that
// leaves the input alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "tests/fault_injection.h"
#include "tests/run_invariant.h"
#include "tests/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "abcd";
const std::vector<std::string> traced = {"write", "fsync", "close"};

void make_fixture(const fs::path& d) {
  std::string big(5000000, '\0');  // several of the conversion's chunks
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 11 + i / 5003);
  write_file(d / "a.bin", big);
  write_file(d / "b.txt", "after the failed one");
}

TEST(ThreadedWriteFaults, EveryFailedWriteFailsTheConversion) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  int injected = 0;
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{}, std::vector<std::string>{"/m"}}) {
    std::vector<std::string> args = {"/p", password, "/e"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.insert(args.end(), {"a.bin", "b.txt"});
    {
      ScratchDir dir;
      make_fixture(dir.path());
      const TracedRun dry =
          run_traced(args, dir.path(), traced, {}, false, {"-P", (dir / "Cod/a.bin").string()});
      std::set<std::string> writers;
      for (const TracedCall& c : dry.calls)
        if (c.name == "write") writers.insert(c.line.substr(0, c.line.find(' ')));
      if (writers.size() < 2) GTEST_SKIP() << "the conversion wrote on one thread only";
    }
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::to_string(switches.size()) + " switches, write #" + std::to_string(when));
      ScratchDir dir;
      make_fixture(dir.path());
      const Snapshot before = snapshot(dir.path());
      const std::string out = (dir / "Cod/a.bin").string();
      const TracedRun t =
          run_traced(args, dir.path(), traced, {"write", when, "ENOSPC", ""}, false, {"-P", out});
      int fired = 0;
      for (const TracedCall& c : t.calls)
        if (c.injected) {
          ++fired;
          EXPECT_NE(c.line.find("<" + out + ">"), std::string::npos) << c.line;
        }
      if (fired == 0) {
        EXPECT_GT(when, 2) << "no write to fail";
        break;
      }
      injected += fired;
      EXPECT_EQ(t.run.out.rfind("ENCODE   : 'a.bin' - ERROR\n", 0), 0u) << t.run.out;
      EXPECT_NE(t.run.out.find("ENCODE   : 'b.txt' - OK\n"), std::string::npos) << t.run.out;
      EXPECT_EQ(read_file(dir / "a.bin"), before.at("a.bin"));
      EXPECT_EQ(check_invariant(dir.path(), before, {"a.bin", "b.txt"}, password, false), "");
    }
  }
  std::printf("%d faults injected on the helper thread's writes\n", injected);
}

// An interrupt taken on the helper thread, in the middle of the output's
// writes (the second write to the output is the helper's: the calling thread
// writes there at most once, the last bytes, after every chunk): the incomplete output goes, the
// input and the earlier output stay, and the process ends by the signal.
TEST(ThreadedWriteFaults, InterruptOnTheHelperThread) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  write_file(dir / "0.txt", "done before");
  make_fixture(dir.path());
  const Snapshot before = snapshot(dir.path());
  const std::string out = (dir / "Cod/a.bin").string();
  const TracedRun t = run_traced({"/p", password, "/e", "/m", "0.txt", "a.bin"}, dir.path(), traced,
                                 {"write", 2, "", "SIGTERM"}, false, {"-P", out});
  EXPECT_EQ(t.run.signal, SIGTERM) << t.run.out;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(read_file(dir / "a.bin"), before.at("a.bin"));
  EXPECT_EQ(read_file(dir / "Cod/0.txt"), encode_in_process("done before", password));
  EXPECT_EQ(check_invariant(dir.path(), before, {"0.txt", "a.bin"}, password, false), "");
}

}  // namespace
}  // namespace testing_support
