// An output whose last close fails once it has its name is taken away again;
// where even that fails, it stays under its name, and the run remembers it as
// its own: a later entry of the run that names it is passed over, never
// converted (and, with /m, removed) as if it were an input.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// How many unlinkat calls come before the first close after the output is
// given its name a.txt in Cod (linked there or renamed to it): the removal
// of that name after a failed close is the next.
int removals_before_the_close(const std::vector<TracedCall>& calls) {
  int removals = 0;
  bool named = false;
  for (const TracedCall& c : calls) {
    if (c.name == "close" && named) return removals;
    if (c.name == "unlinkat") ++removals;
    const bool naming = c.name == "linkat" || c.name.starts_with("rename");
    named = named || (naming && c.line.find("/Cod>, \"a.txt\"") != std::string::npos &&
                      c.line.find(" = 0") != std::string::npos);
  }
  return -1;
}

TEST(FailedCloseUnderItsName, TheOutputLeftThereIsTheRunsOwn) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::string plain = "the input's plain text\n";
  const std::string earlier = enc("an earlier output");
  const auto fixture = [&](const fs::path& d) {
    write_file(d / "a.txt", plain);
    fs::create_directory(d / "Cod");
    write_file(d / "Cod/a.txt", earlier);
  };
  // The earlier output is listed as an input of its own: at its turn its
  // name leads to this run's output.
  const std::vector<std::string> args = {"/p", password, "/e", "/m", "a.txt", "Cod/a.txt"};
  const std::vector<std::string> calls = {"close", "unlinkat", "linkat", "renameat", "renameat2"};
  int remove_at = 0;
  {
    ScratchDir dir;
    fixture(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), calls);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    const int before = removals_before_the_close(dry.calls);
    ASSERT_GE(before, 0) << "the named output's close was not found";
    remove_at = before + 1;
  }
  ScratchDir dir;
  fixture(dir.path());
  ScratchDir logdir;
  const std::string log = (logdir / "fault.log").string();
  // The output's close fails (after letting it go, as Linux's close does):
  // the preloaded fault, on the one close of a descriptor on the output
  // born without a name in Cod; then the removal of its name, by strace.
  const TracedRun t = run_traced(
      args, dir.path(), calls, {"unlinkat", remove_at, "EACCES", ""}, true,
      {"-E", "LD_PRELOAD=" CORVOS2_SYSCALL_FAULT, "-E",
       "CORVOS2_FAULT_SYSCALL=" + std::to_string(SYS_close), "-E", "CORVOS2_FAULT_WHEN=1", "-E",
       "CORVOS2_FAULT_ERRNO=" + std::to_string(EIO), "-E",
       "CORVOS2_FAULT_PATH=" + (fs::canonical(dir.path()) / "Cod/#").string(), "-E",
       "CORVOS2_FAULT_LOG=" + log, "-E", "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
  ASSERT_TRUE(fs::exists(log)) << "the output's close did not fail (born with a name?)\n"
                               << t.run.out;
  int injected = 0;
  for (const TracedCall& c : t.calls) injected += c.injected;
  ASSERT_EQ(injected, 1) << "the removal of its name did not fail\n" << t.run.out;
  EXPECT_EQ(t.run.out, "ENCODE   : 'a.txt' - ERROR\n");
  EXPECT_EQ(t.run.err, "");
  EXPECT_EQ(read_file(dir / "a.txt"), plain) << "the input went though its copy failed";
  EXPECT_EQ(read_file(dir / "Cod/a.txt"), enc(plain)) << "the output left under its name";
  EXPECT_FALSE(fs::exists(dir / "Cod/Cod")) << "the run's own output was converted again";
}

}  // namespace
}  // namespace testing_support
