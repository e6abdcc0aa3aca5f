// The mode step, failed for real: the output's permission bits cannot be set
// (fchmod answering EACCES, through a preloaded fault, which needs no tracer).
// The job reports it, keeps the input, and the run goes on.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"
#include "tests/support/umask.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "abcd";

// The run's switches, and which fchmod of the run fails (the first file's or
// the second's).
struct ModeCase {
  const char* name;
  std::vector<std::string> switches;
  int when;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase mode_cases[] = {
    {"plain first file", {}, 1},         {"plain second file", {}, 2},
    {"m first file", {"/m"}, 1},         {"m second file", {"/m"}, 2},
    {"o first file", {"/o"}, 1},         {"o second file", {"/o"}, 2},
    {"m o first file", {"/m", "/o"}, 1}, {"m o second file", {"/m", "/o"}, 2},
};

class ModeFault : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeFault, FailedModeKeepsTheInput) {
  const auto& switches = GetParam().switches;
  const int when = GetParam().when;
  SCOPED_TRACE(std::to_string(switches.size()) + " switches, call " + std::to_string(when));
  ScratchDir dir, logdir;
  write_file(dir / "a.txt", "first");
  write_file(dir / "b.txt", "second");
  fs::permissions(dir / "a.txt", fs::perms(0644));
  fs::permissions(dir / "b.txt", fs::perms(0644));
  // An output is born with its input's bits less the umask: this one takes
  // the group's and others', so that the bits must be set.
  const ScopedUmask mask(077);
  const Snapshot before = snapshot(dir.path());
  const std::string log = (logdir / "fault.log").string();
  std::vector<std::string> args = {
      "LD_PRELOAD=" CORVOS2_SYSCALL_FAULT, "CORVOS2_FAULT_SYSCALL=" + std::to_string(SYS_fchmod),
      "CORVOS2_FAULT_WHEN=" + std::to_string(when), "CORVOS2_FAULT_ERRNO=13",
      "CORVOS2_FAULT_LOG=" + log,
      // A sanitizer build's runtime must come first; the fault library
      // comes before it here, which is harmless for this test.
      "ASAN_OPTIONS=verify_asan_link_order=0", CORVOS2_BINARY, "/p", password, "/e"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("*.txt");
  const RunResult r = run_corvos2(args, dir.path(), "/usr/bin/env");
  ASSERT_TRUE(fs::exists(log)) << "the fault did not fire: " << r.out << r.err;
  const std::string failed = when == 1 ? "a.txt" : "b.txt";
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("*** ERROR (can't set mode 100644 for file '"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  CLEAN  : '" + failed + "'"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / failed), before.at(failed));
  const bool replace = switches.size() && switches.back() == "/o";
  EXPECT_EQ(check_invariant(dir.path(), before, {"a.txt", "b.txt"}, password, replace), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ModeFault, ::testing::ValuesIn(mode_cases), RowName());

}  // namespace
}  // namespace testing_support
