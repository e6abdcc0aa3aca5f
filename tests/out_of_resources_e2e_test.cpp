// A folder the system lacks the descriptors or memory to open or list is not
// a folder without files: the run ends, exit status 1, with a line that says
// so, before any file is touched. Real limits first (RLIMIT_NOFILE, as
// `ulimit -n` sets it), then each error number the system gives for it,
// injected at each call that opens, lists or looks up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/run_binary.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> inputs = {"a/f1", "a/f2", "a/f3"};

#if defined(CORVOS2_ADDRESS_SANITIZER)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

void make_inputs(const ScratchDir& dir) {
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  for (const std::string& f : inputs) write_file(dir / f, "content of " + f);
  write_file(dir / "b/g", "content of b/g");
}

// Nothing was converted, wiped or deleted, and no Cod was made.
void expect_untouched(const ScratchDir& dir) {
  for (const std::string& f : inputs) EXPECT_EQ(read_file(dir / f), "content of " + f);
  EXPECT_FALSE(fs::exists(dir / "a/Cod"));
  EXPECT_FALSE(fs::exists(dir / "b/Cod"));
}

// Runs the binary with descriptors 0-2 only (nothing of the test process
// inherited) and at most `limit` descriptors.
RunResult run_with_descriptor_limit(const std::vector<std::string>& args, const fs::path& cwd,
                                    rlim_t limit) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) return {};
  const rlimit l{limit, limit};
  const pid_t pid = spawn(corvos2_words(args), [&] {
    if (!give_standard(-1, fileno(out), fileno(err), cwd.c_str())) return false;
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    return setrlimit(RLIMIT_NOFILE, &l) == 0;
  });
  RunResult r;
  r.exit_code = wait_for_end(pid).exit_code;
  r.out = whole_file(out);
  r.err = whole_file(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The loader needs a free descriptor to start the program: the fewest with
// which this build starts at all, before any folder is opened.
rlim_t fewest_to_start(const fs::path& cwd) {
  for (rlim_t limit = 3; limit < 64; ++limit)
    if (run_with_descriptor_limit({"--version"}, cwd, limit).exit_code == 0) return limit;
  return 0;
}

class DescriptorLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    make_inputs(dir);
    fewest = fewest_to_start(dir.path());
    ASSERT_NE(fewest, 0u) << "the program does not start with fewer than 64 descriptors";
  }

  ScratchDir dir;
  rlim_t fewest = 0;
};

// With one descriptor beyond standard input, output and error, a folder opens
// but cannot be listed, and a second folder cannot be opened beside the
// first; masks before it are answered as usual, none after it.
struct TooFewCase {
  const char* name;
  std::vector<std::string> masks;
  std::string report;
};

void PrintTo(const TooFewCase& c, std::ostream* os) { *os << c.name; }

const TooFewCase too_few_cases[] = {
    {"a folder that opens but cannot be listed",
     {"a/*"},
     "Not enough resources to list files 'a/*'\n"},
    {"a second folder beside the first",
     {"a/f1", "b/g"},
     "Not enough resources to list files 'b/g'\n"},
    {"masks before it answered none after it",
     {"a/nothing", "a/f1", "b/*", "a/f2", "a/none"},
     "No such files 'a/nothing'\nNot enough resources to list files 'b/*'\n"}};

class TooFewDescriptors : public DescriptorLimit,
                          public ::testing::WithParamInterface<TooFewCase> {};

TEST_P(TooFewDescriptors, RunEndsFirst) {
  const TooFewCase& c = GetParam();
  if (sanitized)
    GTEST_SKIP() << "the undefined-behaviour sanitizer checks an object's type through a pipe "
                    "of its own, and without a free descriptor reports every object as invalid "
                    "(the injected errors below show the same under a sanitizer)";
  // A build whose start needs as many descriptors as a listing cannot show
  // the fault this way (the table of injected errors below still does).
  ScratchDir probe_dir;
  make_inputs(probe_dir);
  const RunResult probe =
      run_with_descriptor_limit({"/p", "pwpw", "/e", "a/f*"}, probe_dir.path(), fewest);
  if (probe.out.find("'a/f1'") != std::string::npos)
    GTEST_SKIP() << "this build starts only with as many descriptors as listing needs (" << fewest
                 << ")";
  std::vector<std::string> args = {"/p", "pwpw", "/e", "/m"};
  args.insert(args.end(), c.masks.begin(), c.masks.end());
  const RunResult r = run_with_descriptor_limit(args, dir.path(), fewest);
  EXPECT_EQ(r.out, c.report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1) << c.report;
  expect_untouched(dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, TooFewDescriptors, ::testing::ValuesIn(too_few_cases),
                         testing_support::RowName());

TEST_F(DescriptorLimit, EnoughForTheRunGivesTheNormalRun) {
  const RunResult r = run_with_descriptor_limit({"/p", "pwpw", "/e", "/m", "a/*"}, dir.path(), 32);
  std::string expected;
  for (const std::string& f : inputs)
    expected +=
        "ENCODE   : '" + f + "' - OK\n  CLEAN  : '" + f + "' - OK\n  DELETE : '" + f + "' - OK\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_code, 0);
  for (const std::string& f : inputs) {
    EXPECT_FALSE(fs::exists(dir / f));
    EXPECT_TRUE(fs::exists(dir / ("a/Cod/" + fs::path(f).filename().string())));
  }
}

// Which call of the run meets the error.
struct Fault {
  const char* call;  // the opening of the folder, its listing, or the name's lookup
  const char* syscall;
  const char* pattern;  // strace's line of that call (-y shows descriptors' paths)
  const char* mask;
  const char* error;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.call << " " << f.error; }

class ResourceFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ResourceFault, EndsTheRunWithTheLineAndExitStatusOne) {
  const std::string skip = strace_skip_reason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const Fault& f = GetParam();
  ScratchDir dir;
  make_inputs(dir);
  const std::vector<std::string> args = {"/p", "pwpw", "/e", "/m", f.mask};
  const std::vector<std::string> traced = {f.syscall};
  // Counted in a run without the fault: its calls are the same up to it.
  const TracedRun plain = run_traced({"/p", "pwpw", "/e", f.mask}, dir.path(), traced);
  ASSERT_EQ(plain.run.exit_code, 0) << plain.run.out;
  const std::regex wanted(f.pattern);
  int when = 0;
  for (std::size_t i = 0; i < plain.calls.size() && when == 0; ++i)
    if (std::regex_search(plain.calls[i].line, wanted)) when = static_cast<int>(i) + 1;
  ASSERT_NE(when, 0) << "no call matches " << f.pattern;
  fs::remove_all(dir / "a/Cod");

  const TracedRun t = run_traced(args, dir.path(), traced, {f.syscall, when, f.error, ""});
  ASSERT_TRUE(t.calls.size() >= static_cast<std::size_t>(when) && t.calls[when - 1].injected)
      << "the fault did not fire";
  EXPECT_EQ(t.run.out, std::string("Not enough resources to list files '") + f.mask + "'\n");
  EXPECT_EQ(t.run.exit_code, 1);
  expect_untouched(dir);
}

constexpr const char* opening = R"(openat\(AT_FDCWD<[^>]*>, "a/", O_RDONLY[^)]*O_DIRECTORY)";
constexpr const char* listing = R"(openat\(\d+<[^>]*/a>, "\.", O_RDONLY[^)]*O_DIRECTORY)";
constexpr const char* lookup = R"(newfstatat\(\d+<[^>]*/a>, "f1")";

INSTANTIATE_TEST_SUITE_P(Errors, ResourceFault,
                         ::testing::Values(Fault{"opening", "openat", opening, "a/*", "EMFILE"},
                                           Fault{"opening", "openat", opening, "a/*", "ENFILE"},
                                           Fault{"opening", "openat", opening, "a/*", "ENOMEM"},
                                           Fault{"listing", "openat", listing, "a/*", "EMFILE"},
                                           Fault{"listing", "openat", listing, "a/*", "ENFILE"},
                                           Fault{"listing", "openat", listing, "a/*", "ENOMEM"},
                                           Fault{"lookup", "newfstatat", lookup, "a/f1", "ENOMEM"}),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.call) + "_" + info.param.error;
                         });

}  // namespace
}  // namespace testing_support
