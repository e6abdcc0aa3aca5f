// The real binary against names and limits that break careless code: control
// characters, quotes and printf directives in names, invalid UTF-8, names and
// paths at the system's length limits, masks of wildcards alone, a FIFO that
// nobody writes to, a file size limit (ulimit -f) below the output's size, and
// a directory that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Runs corvos2 with a time limit, so that a hang fails the test instead of
// stopping the suite (timeout's exit code 124).
RunResult run_limited(std::vector<std::string> args, const fs::path& cwd) {
  args.insert(args.begin(), {"60", CORVOS2_BINARY, "/p", password});
  return run_corvos2(args, cwd, "/usr/bin/timeout");
}

struct NameCase {
  const char* what;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class HostileName : public ::testing::TestWithParam<NameCase> {};

// Printed exactly as found, converted, and with /o replaced under the same name.
TEST_P(HostileName, IsConvertedAndPrintedAsItIs) {
  const std::string& name = GetParam().name;
  const std::string content = "content of " + name;
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "/o" : "into Cod");
    ScratchDir dir;
    write_file(dir / name, content);
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> args = {"/e", "*"};
    if (replace) args.push_back("/o");
    const RunResult r = run_limited(args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("ENCODE   : '" + name + "' - OK\n", 0), 0u) << r.out;
    EXPECT_EQ(check_invariant(dir.path(), before, {name}, password, replace), "");
    EXPECT_EQ(read_file(replace ? dir / name : dir / "Cod" / name), enc(content, password));
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HostileName,
                         ::testing::Values(NameCase{"newline", "line1\nline2.txt"},
                                           NameCase{"quotes", "it's \"quoted\".txt"},
                                           NameCase{"printf_directives", "%n%s%x%%.txt"},
                                           NameCase{"invalid_utf8", "bad\xff\xfe\xc3(.txt"},
                                           NameCase{"blank_and_tab", " lead\ttab "}),
                         [](const auto& info) { return std::string(info.param.what); });

// A 255-byte name is converted into "Cod", and with /o in place: the
// temporary name beside it is shortened to fit the file system's limit.
TEST(HostileInputsEndToEnd, LongestNameHasAShortenedTemporaryName) {
  ScratchDir dir;
  const std::string name(255, 'n');
  write_file(dir / name, "stays");
  const RunResult into_cod = run_limited({"/e", "n*"}, dir.path());
  EXPECT_EQ(into_cod.out, "ENCODE   : '" + name + "' - OK\n");
  EXPECT_EQ(read_file(dir / "Cod" / name), enc("stays", password));
  const RunResult r = run_limited({"/e", "/o", "/m", "n*"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("ENCODE   : '" + name + "' - OK\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / name), enc("stays", password));
}

// A path just below PATH_MAX (4096 with its NUL): its "Cod" output path and
// its temporary name pass that limit, which a run that works through directory
// handles never meets. Both modes convert it, and nothing is lost.
TEST(HostileInputsEndToEnd, PathNearPathMax) {
  ScratchDir dir;
  CurrentDir here(dir.path());  // the absolute path would not fit
  std::string rel;
  while (rel.size() + 250 < 4093) {
    rel += std::string(190, 'd') + "/";
    fs::create_directory(rel);
  }
  const std::string name(4093 - rel.size(), 'f');
  const std::string input = rel + name;
  write_file(input, "deep");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "/m /o" : "/m");
    std::vector<std::string> args = {"/e", "/m", input};
    if (replace) args.push_back("/o");
    const RunResult r = run_limited(args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    // Below the deepest folder the paths are short enough to read.
    CurrentDir deepest(rel);
    const std::string output = replace ? name : "Cod/" + name;
    EXPECT_EQ(read_file(output), enc("deep", password));
    if (!replace) {
      EXPECT_FALSE(fs::exists(name));
    }
    write_file(name, "deep");
    if (!replace) fs::remove_all("Cod");
  }
}

TEST(HostileInputsEndToEnd, MasksOfWildcardsOnly) {
  ScratchDir dir;
  write_file(dir / "a", "1");
  write_file(dir / "bc", "2");
  write_file(dir / ".hidden", "3");
  const RunResult r = run_limited({"/e", "?", "**", "*?*", "\?\?\?"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "No such files '\?\?\?'\n"
            "ENCODE   : 'a' - OK\n"
            "ENCODE   : 'a' - OK\n"
            "ENCODE   : 'bc' - OK\n"
            "ENCODE   : 'a' - OK\n"
            "ENCODE   : 'bc' - OK\n");
}

// Status is taken without opening anything, so a FIFO that nobody writes to
// cannot stop the run, named exactly or matched by a wildcard.
TEST(HostileInputsEndToEnd, FifoNobodyWritesTo) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  write_file(dir / "z.txt", "after the pipe");
  const RunResult r = run_limited({"/e", "/m", "pipe", "*"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << "124 means it hung";
  EXPECT_EQ(r.out,
            "Wrong file type 'pipe'\n"
            "Wrong file type 'pipe'\n"
            "ENCODE   : 'z.txt' - OK\n"
            "  CLEAN  : 'z.txt' - OK\n"
            "  DELETE : 'z.txt' - OK\n");
}

// Under ulimit -f the output's write fails with EFBIG (SIGXFSZ must not end the
// run): a failed conversion, the input untouched, the run goes on.
TEST(HostileInputsEndToEnd, FileSizeLimit) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "/m /o" : "/m");
    ScratchDir dir;
    write_file(dir / "big.bin", std::string(3 << 20, 'b'));
    write_file(dir / "small.txt", "fits");
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> args = {"-c",           "ulimit -f 2048 && exec \"$0\" \"$@\"",
                                     CORVOS2_BINARY, "/p",
                                     password,       "/e",
                                     "/m",           "big.bin",
                                     "small.txt"};
    if (replace) args.push_back("/o");
    const RunResult r = run_corvos2(args, dir.path(), "/bin/sh");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("ENCODE   : 'big.bin' - ERROR\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("ENCODE   : 'small.txt' - OK\n"), std::string::npos) << r.out;
    EXPECT_EQ(check_invariant(dir.path(), before, {"big.bin", "small.txt"}, password, replace), "");
    EXPECT_EQ(read_file(dir / "big.bin"), before.at("big.bin"));
  }
}

// A directory its user may not write to. Root writes anywhere, so the run is
// made as "nobody": neither the temporary name nor "Cod" can be made there,
// and the input stays as it was.
TEST(HostileInputsEndToEnd, DirectoryThatCannotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the binary as another user";
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "ro");
  write_file(dir / "ro/a.txt", "stays");
  ASSERT_EQ(chown((dir / "ro/a.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((dir / "ro").c_str(), 65534, 65534), 0);
  fs::permissions(dir / "ro", fs::perms(0555));
  const std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> probe = as_nobody;
  probe.insert(probe.end(), {"test", "-x", CORVOS2_BINARY});
  if (run_corvos2(probe, dir.path(), "/usr/bin/setpriv").exit_code != 0)
    GTEST_SKIP() << "user nobody cannot reach the binary (a private build directory)";
  for (const std::vector<std::string>& sw :
       {std::vector<std::string>{"/m"}, {"/o"}, {"/m", "/o"}}) {
    SCOPED_TRACE(sw.back());
    std::vector<std::string> args = as_nobody;
    args.insert(args.end(), {CORVOS2_BINARY, "/p", password, "/e", "ro/a.txt"});
    args.insert(args.end(), sw.begin(), sw.end());
    const RunResult r = run_corvos2(args, dir.path(), "/usr/bin/setpriv");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // An output with /o, born without a name, is shown under the name it was
    // to take: the input's.
    const std::string shown = sw.back() == "/o" ? "ro/a.txt" : "ro/Cod/a.txt";
    EXPECT_EQ(r.out, "ENCODE   : 'ro/a.txt' - ERROR (can't open file '" + shown + "')\n");
    EXPECT_EQ(r.out.find(" - OK"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "ro/a.txt"), "stays");
    EXPECT_FALSE(fs::exists(dir / "ro/Cod"));
  }
}

}  // namespace
}  // namespace testing_support
