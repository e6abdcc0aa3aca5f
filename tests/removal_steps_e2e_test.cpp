// The real binary's removal steps (/m, /o) where they meet a signal or a name
// that cannot go: the input's name leads to the whole input or to its whole
// output at every moment, and a file whose name cannot be removed or replaced
// is not wiped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/other_user.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Every name in `dir` (and "Cod/..." below it), sorted, space separated.
std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string bytes(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + i / 4093);
  return s;
}

// A signal while "  CLEAN  : 'big'" shows (the user's Ctrl-C, a shutdown's
// SIGTERM, a closed terminal's SIGHUP): the removal steps run to their end
// and the process then ends by that signal. The name never holds zeros, and
// the natural re-run leaves the good copy alone.
struct SignalCase {
  const char* name;
  int sig;
  const char* mode;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalAtTheCleanLabel : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalAtTheCleanLabel, EndsOnlyOnceTheStepsAreDone) {
  const SignalCase& c = GetParam();
  const bool replace = std::string(c.mode) == "/o";
  const std::string original = bytes(48 << 20, c.sig);
  const std::vector<std::string> args = {"/p", password, "/e", c.mode, "big"};
  const std::string expected =
      "ENCODE   : 'big' - OK\n"
      "  CLEAN  : 'big' - OK\n"
      "  DELETE : 'big' - OK\n";
  // The signal may come after a quick run's end: that round shows nothing.
  bool caught = false;
  for (int round = 1; round <= 4 && !caught && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    write_file(dir / "big", original);
    BackgroundRun run(args, dir.path());
    run.wait_until_shown("  CLEAN  : 'big'", std::chrono::seconds(30));
    ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), c.sig), 0);
    const RunResult r = run.wait();
    caught = r.signal == c.sig;
    if (!caught) continue;

    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    if (replace) {
      EXPECT_NE(r.out.find("  RENAME : 'big_"), std::string::npos) << r.out;
      EXPECT_TRUE(content_of(dir / "big") == enc(original)) << "big is not the whole output";
      EXPECT_EQ(listing(dir.path()), "big");
    } else {
      EXPECT_FALSE(fs::exists(dir / "big")) << "a half-wiped input kept its name";
      EXPECT_TRUE(content_of(dir / "Cod/big") == enc(original));
      EXPECT_EQ(listing(dir.path()), "Cod Cod/big");
      // The same command again finds nothing to convert.
      const RunResult again = run_corvos2(args, dir.path());
      EXPECT_EQ(again.out, "No such files 'big'\n");
      EXPECT_TRUE(content_of(dir / "Cod/big") == enc(original)) << "the re-run replaced the copy";
    }
  }
  EXPECT_TRUE(caught) << "the run always ended before the signal";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SignalAtTheCleanLabel,
    ::testing::Values(SignalCase{"m_int", SIGINT, "/m"}, SignalCase{"m_term", SIGTERM, "/m"},
                      SignalCase{"m_hup", SIGHUP, "/m"}, SignalCase{"o_int", SIGINT, "/o"},
                      SignalCase{"o_term", SIGTERM, "/o"}, SignalCase{"o_hup", SIGHUP, "/o"}),
    [](const auto& info) { return std::string(info.param.name); });

// An input whose name cannot be removed or replaced by the user who runs: it
// is converted, then not wiped, and stays whole; with /o its copy goes.
struct KeptName {
  const char* name;
  const char* mode;
  // Prepares report.txt in `dir`; "" when ready, else why the case is skipped.
  std::function<std::string(const fs::path& dir)> prepare;
  bool as_other_user;  // the run is made as the second user
};

void PrintTo(const KeptName& c, std::ostream* os) { *os << c.name; }

// A sticky folder (mode 1777) owned by root, holding a colleague's (root's)
// report that anyone may write: the second user may convert and write it but
// not remove or rename it.
std::string sticky_folder(const fs::path& dir) {
  if (const std::string why = other_user_skip_reason(); !why.empty()) return why;
  fs::permissions(dir, fs::perms(01777));
  write_file(dir / "report.txt", "the colleague's only copy");
  fs::permissions(dir / "report.txt", fs::perms(0666));
  return "";
}

// A folder its user may not write, holding a "Cod" that anyone may.
std::string folder_not_writable(const fs::path& dir) {
  write_file(dir / "report.txt", "in a folder that may not change");
  fs::create_directory(dir / "Cod");
  fs::permissions(dir / "Cod", fs::perms(0777));
  fs::permissions(dir / "report.txt", fs::perms(0666));
  if (geteuid() == 0) {
    if (const std::string why = other_user_skip_reason(); !why.empty()) return why;
    if (chown(dir.c_str(), other_uid, other_gid) != 0) return "cannot give the folder away";
  }
  fs::permissions(dir, fs::perms(0555));
  return "";
}

// A file that no one may change or remove (immutable attribute: root only,
// and only where the file system has it).
std::string immutable_file(const fs::path& dir) {
  if (geteuid() != 0) return "needs root to make a file immutable";
  write_file(dir / "report.txt", "immutable");
  const int fd = open((dir / "report.txt").c_str(), O_RDONLY);
  int flags = 0;
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  return set ? "" : "the file system has no immutable files";
}

// A folder whose names no one may remove or rename (append-only attribute:
// root only, and only where the file system has it); new names may be made.
std::string append_only_folder(const fs::path& dir) {
  if (geteuid() != 0) return "needs root to make a folder append-only";
  write_file(dir / "report.txt", "in an append-only folder");
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  return set ? "" : "the file system has no append-only folders";
}

void make_mutable(const fs::path& p) {
  const int fd = open(p.c_str(), O_RDONLY);
  int flags = 0;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) close(fd);
}

class NameThatCannotGo : public ::testing::TestWithParam<KeptName> {};

TEST_P(NameThatCannotGo, IsNeitherWipedNorReplaced) {
  const KeptName& c = GetParam();
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path w = dir / "w";
  fs::create_directory(w);
  if (const std::string why = c.prepare(w); !why.empty()) {
    fs::permissions(w, fs::perms(0755));
    GTEST_SKIP() << why;
  }
  const std::string before = read_file(w / "report.txt");
  const std::vector<std::string> args = {"/p", password, "/e", c.mode, "*.txt"};
  const RunResult r =
      c.as_other_user && geteuid() == 0 ? run_corvos2_as_other_user(args, w) : run_corvos2(args, w);
  make_mutable(w / "report.txt");
  make_mutable(w);
  const std::string names = listing(w);
  fs::permissions(w, fs::perms(0755));

  EXPECT_EQ(r.out,
            "ENCODE   : 'report.txt' - OK\n"
            "  CLEAN  : 'report.txt' - ERROR (can't open file)\n"
            "  DELETE : 'report.txt' - ERROR\n");
  EXPECT_EQ(content_of(w / "report.txt"), before) << "the input was wiped or replaced";
  if (std::string(c.mode) == "/o") {
    EXPECT_EQ(names, "report.txt") << "the temporary copy stayed";
  } else {
    EXPECT_EQ(content_of(w / "Cod/report.txt"), enc(before));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, NameThatCannotGo,
    ::testing::Values(KeptName{"sticky_folder_m", "/m", sticky_folder, true},
                      KeptName{"sticky_folder_o", "/o", sticky_folder, true},
                      KeptName{"folder_not_writable_m", "/m", folder_not_writable, true},
                      KeptName{"immutable_file_m", "/m", immutable_file, false},
                      KeptName{"immutable_file_o", "/o", immutable_file, false},
                      KeptName{"append_only_folder_m", "/m", append_only_folder, false},
                      KeptName{"append_only_folder_o", "/o", append_only_folder, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Short of memory at any point (ulimit -v swept across the sizes where the
// run can start but not finish), no step aborts the run: the wipe needs no
// memory of its own, each file ends in a line of its own, and each input is
// whole or replaced by its whole output.
TEST(RemovalStepsEndToEnd, MemoryLimitNeverCutsThemShort) {
#if defined(CORVOS2_ADDRESS_SANITIZER)
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than any limit here";
#endif
  const std::vector<std::string> inputs = {"big", "small"};
  for (int kib = 6000; kib <= 20000 && !HasFailure(); kib += 500) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    ScratchDir dir;
    write_file(dir / "big", bytes(3 << 20, 9));
    write_file(dir / "small", "small");
    const Snapshot before = snapshot(dir.path());
    const RunResult r =
        run_corvos2({"-c", "ulimit -v " + std::to_string(kib) + R"( && exec "$0" "$@")",
                     CORVOS2_BINARY, "/p", password, "/e", "/o", "big", "small"},
                    dir.path(), "/bin/sh");
    // Below some size the system cannot even load the program.
    if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, true), "") << r.out;
  }
}

}  // namespace
}  // namespace testing_support
