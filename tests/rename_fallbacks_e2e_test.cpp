// Runs the real binary where renameat2 is missing (every call of it fails with
// ENOSYS, injected by strace), as on older kernels and some file systems: the
// rename that never replaces and the exchange of two names fall back to plain
// links and renames, and the run must give the same console text and leave the
// same files as a run that has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Every regular file below `root` with its bytes: a temporary name left
// behind, a lost input or a wrong output all show.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  return files;
}

// The console text with each temporary name's suffix, which the process id
// picks, blanked out.
std::string without_temporary_suffixes(const std::string& out) {
  static const std::regex suffix("(\\.txt)_[0-9a-z.]{6}'");
  return std::regex_replace(out, suffix, "$1_......'");
}

struct RenameFallback {
  const char* name;
  std::vector<std::string> switches;  // before the mask "*.txt"
  bool earlier_outputs = false;       // a plain encoding of the inputs ran first
};

void PrintTo(const RenameFallback& c, std::ostream* os) { *os << c.name; }

class RenameFallbacksEndToEnd : public ::testing::TestWithParam<RenameFallback> {};

TEST_P(RenameFallbacksEndToEnd, AsRenameat2) {
  const RenameFallback& c = GetParam();
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir with, without;
  for (const ScratchDir* dir : {&with, &without}) {
    write_file(*dir / "a.txt", sample(5000));
    write_file(*dir / "b.txt", sample(70));
    if (c.earlier_outputs) {
      ASSERT_EQ(run_corvos2({"/p", password, "/e", "*.txt"}, dir->path()).exit_code, 0);
    }
  }
  std::vector<std::string> args{"/p", password};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back("*.txt");

  const RunResult plain = run_corvos2(args, with.path());
  const TracedRun lacking = run_traced(args, without.path(), {"renameat2"}, {}, true,
                                       {"-e", "inject=renameat2:error=ENOSYS"});
  const auto refused = std::count_if(lacking.calls.begin(), lacking.calls.end(),
                                     [](const TracedCall& call) { return call.injected; });
  ASSERT_GT(refused, 0) << "the run never asked for renameat2";

  EXPECT_EQ(without_temporary_suffixes(lacking.run.out), without_temporary_suffixes(plain.out));
  EXPECT_EQ(lacking.run.exit_code, plain.exit_code);
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_EQ(files_below(without.path()), files_below(with.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RenameFallbacksEndToEnd,
    ::testing::Values(RenameFallback{"encode replacing the inputs", {"/e", "/o"}},
                      RenameFallback{"encode removing the inputs", {"/e", "/m"}},
                      RenameFallback{"decode replacing the inputs", {"/d", "/o"}, true},
                      RenameFallback{"encode again removing the inputs", {"/e", "/m"}, true}),
    RowName());

}  // namespace
