// /c as a user meets it: the real binary writing the converted bytes to a
// file, a pipe read by a second run, a pipe nobody reads and a full device,
// its failures on standard error. A run with /c never leaves anything behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// What each run finds: a small file, one of several chunks (written from the
// converter's helper thread) and a link, which is never followed.
const std::string small = "Dear Ann,\nthe key is under the mat.\n";
const std::string large = sample(3 * 1024 * 1024 + 123);
const std::string piped = sample(70000);  // standard input, where a case gives it

void make_files(const fs::path& dir) {
  write_file(dir / "a.txt", small);
  write_file(dir / "b.bin", large);
  fs::create_symlink("a.txt", dir / "link");
}

// Starts the binary with the password and `args` in `cwd`, with the three
// descriptors given and SIGPIPE at its default, as a shell leaves it.
pid_t start(const std::vector<std::string>& args, const fs::path& cwd, int in, int out, int err) {
  std::vector<std::string> words{"/p", password};
  words.insert(words.end(), args.begin(), args.end());
  return spawn(corvos2_words(words), [&] {
    signal(SIGPIPE, SIG_DFL);
    return give_standard(in, out, err, cwd.c_str());
  });
}

// The exit code, or 128 and the signal that ended it.
int finish(pid_t pid) {
  const Ending end = wait_for_end(pid);
  return end.signal == 0 ? end.exit_code : 128 + end.signal;
}

struct Ended {
  std::string out, err;
  int exit_code = -1;
};

// Runs it with standard input from a file holding `given` and standard output
// to `out_fd`, or to a file that is read back when that is -1.
Ended run(const std::vector<std::string>& args, const fs::path& cwd, const std::string& given,
          int out_fd = -1) {
  ScratchDir elsewhere;
  write_file(elsewhere / "in", given);
  const int in = open((elsewhere / "in").c_str(), O_RDONLY | O_CLOEXEC);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Ended e;
  e.exit_code = finish(start(args, cwd, in, out_fd >= 0 ? out_fd : fileno(out), fileno(err)));
  e.out = whole_file(out);
  e.err = whole_file(err);
  close(in);
  std::fclose(out);
  std::fclose(err);
  return e;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // the converted bytes expected, in order
  std::string err;
  int exit_code;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToStandardOutput : public ::testing::TestWithParam<Case> {};

TEST_P(ToStandardOutput, InListOrder) {
  const Case& c = GetParam();
  ScratchDir dir;
  make_files(dir.path());
  const std::string before = listing(dir.path());
  const Ended e = run(c.args, dir.path(), piped);
  EXPECT_TRUE(e.out == c.out) << "the bytes differ: " << e.out.size() << " for " << c.out.size();
  EXPECT_EQ(e.err, c.err);
  EXPECT_EQ(e.exit_code, c.exit_code);
  EXPECT_EQ(listing(dir.path()), before) << "nothing created";
  EXPECT_EQ(read_file(dir / "a.txt"), small);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ToStandardOutput,
    ::testing::Values(
        Case{"one_file", {"/e", "/c", "a.txt"}, enc(small), "", 0},
        Case{"files_in_list_order", {"/c", "b.bin", "/e", "a.txt"}, enc(large) + enc(small), "", 0},
        Case{"one_mask_in_name_order", {"/e", "/c", "*.*"}, enc(small) + enc(large), "", 0},
        Case{"standard_input_between_files",
             {"/e", "/c", "a.txt", "-", "a.txt"},
             enc(small) + enc(piped) + enc(small),
             "",
             0},
        Case{"decodes_as_it_encodes", {"/d", "/c", "-"}, convert(piped, false), "", 0},
        Case{"missing_file_among_present_ones",
             {"/e", "/c", "a.txt", "nothing*", "b.bin"},
             enc(small) + enc(large),
             "No such files 'nothing*'\n",
             1},
        Case{"link_refused",
             {"/e", "/c", "link", "a.txt"},
             enc(small),
             "Wrong file type 'link'\n",
             1}),
    [](const auto& info) { return std::string(info.param.name); });

// Encoded into a pipe, decoded from it by a second run: the input again,
// whole, however many chunks it has.
TEST(ToStandardOutputPipe, RoundTrip) {
  for (const char* name : {"a.txt", "b.bin"}) {
    ScratchDir dir;
    make_files(dir.path());
    const std::string before = listing(dir.path());
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t encoder = start({"/e", "/c", name}, dir.path(), devnull, ends[1], fileno(err));
    const pid_t decoder = start({"/d", "/c", "-"}, dir.path(), ends[0], fileno(out), fileno(err));
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(finish(encoder), 0) << name;
    EXPECT_EQ(finish(decoder), 0) << name;
    EXPECT_TRUE(whole_file(out) == read_file(dir / name)) << name;
    EXPECT_EQ(whole_file(err), "") << name;
    EXPECT_EQ(listing(dir.path()), before) << name;
    close(devnull);
    std::fclose(out);
    std::fclose(err);
  }
}

// Writes that fail end the run at once: no later file is begun, nothing is
// created, and a reader that has gone (as after "| head") is not told why.
struct FailedWriteCase {
  const char* name;
  std::vector<std::string> masks;
  int (*open_write_end)();
  const char* err;
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

const FailedWriteCase failed_write_cases[] = {
    {"reader gone, small file",
     {"a.txt", "b.bin"},
     [] {
       int ends[2];
       if (pipe2(ends, O_CLOEXEC) != 0) return -1;
       close(ends[0]);
       return ends[1];
     },
     ""},
    {"reader gone, large file",
     {"b.bin", "a.txt"},
     [] {
       int ends[2];
       if (pipe2(ends, O_CLOEXEC) != 0) return -1;
       close(ends[0]);
       return ends[1];
     },
     ""},
    {"full device",
     {"b.bin", "a.txt"},
     [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); },
     "ENCODE   : 'b.bin' - ERROR (No space left on device)\n"},
};

class ToStandardOutputFailedWrite : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(ToStandardOutputFailedWrite, EndsTheRun) {
  const FailedWriteCase& c = GetParam();
  ScratchDir dir;
  make_files(dir.path());
  const std::string before = listing(dir.path());
  const int fd = c.open_write_end();
  ASSERT_GE(fd, 0) << c.name;
  std::vector<std::string> args{"/e", "/c"};
  args.insert(args.end(), c.masks.begin(), c.masks.end());
  const Ended e = run(args, dir.path(), "", fd);
  close(fd);
  EXPECT_EQ(e.exit_code, 1) << c.name << " (128 and more: ended by a signal)";
  EXPECT_EQ(e.err, c.err) << c.name;
  EXPECT_EQ(listing(dir.path()), before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ToStandardOutputFailedWrite, ::testing::ValuesIn(failed_write_cases),
                         testing_support::RowName());

// An input another program holds a write lock on, or the very file standard
// output appends to (which would grow while it is read), is not read: its one
// line, and nothing written to it.
TEST(ToStandardOutputPipe, InputsThatMayNotBeReadAreNeverWritten) {
  ScratchDir dir;
  make_files(dir.path());
  const int locked = open((dir / "b.bin").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(locked, F_OFD_SETLK, &lock), 0);
  const int appending = open((dir / "a.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const Ended e = run({"/d", "/c", "b.bin", "a.txt", "-"}, dir.path(), piped, appending);
  close(appending);
  close(locked);
  EXPECT_EQ(e.err,
            "DECODE   : 'b.bin' - ERROR (can't open file 'b.bin')\n"
            "DECODE   : 'a.txt' - ERROR (can't open file 'a.txt')\n");
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_TRUE(read_file(dir / "a.txt") == small + convert(piped, false))
      << "standard input still goes out; a.txt itself is not read";
  EXPECT_TRUE(read_file(dir / "b.bin") == large);
}

// Started with standard output closed (">&-"), a run with /c would convert
// into the null device: it says so on standard error and reads nothing, not
// standard input (its offset stays at 0) and no file (one it tried, locked
// by another, would have its own line).
TEST(ToStandardOutputPipe, ClosedStandardOutputIsRefusedBeforeAnythingIsRead) {
  ScratchDir dir;
  make_files(dir.path());
  const int locked = open((dir / "a.txt").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(locked, F_OFD_SETLK, &lock), 0);
  write_file(dir / "in", piped);
  const int in = open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
  std::FILE* err = std::tmpfile();
  const pid_t pid = spawn(corvos2_words({"/p", password, "/e", "/c", "-", "a.txt", "b.bin"}), [&] {
    return give_standard(in, fileno(err), fileno(err), dir.path().c_str()) &&
           close(STDOUT_FILENO) == 0;
  });
  const int exit_code = finish(pid);
  const std::string said = whole_file(err);
  const off_t read_to = lseek(in, 0, SEEK_CUR);
  std::fclose(err);
  close(in);
  close(locked);
  EXPECT_EQ(said, "Standard output is not open\n");
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(read_to, 0) << "standard input was read";
}

// Converting to a terminal is allowed, and the terminal gets the bytes alone:
// no label, no percentage, and the failures go to standard error.
TEST(ToStandardOutputPipe, TerminalGetsTheBytesOnly) {
  ScratchDir dir;
  make_files(dir.path());
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // the line discipline then passes every byte as it is
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  std::FILE* err = std::tmpfile();
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid =
      start({"/e", "/c", "nothing*", "a.txt"}, dir.path(), devnull, slave, fileno(err));
  close(slave);
  std::string shown;
  char buf[4096];
  // Until the last writer is gone (EIO) or nothing comes for a long while.
  for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 10000) > 0;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(finish(pid), 1);
  EXPECT_TRUE(shown == enc(small)) << shown.size() << " bytes shown";
  EXPECT_EQ(whole_file(err), "No such files 'nothing*'\n");
  close(master);
  close(devnull);
  std::fclose(err);
}

// A read of the input that fails ends its line with the system's reason, and
// the run goes on with the next file; strace makes the read fail for real.
struct FailedReadCase {
  const char* name;
  const char* error;
  const char* reason;
};

void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class ToStandardOutputFailedRead : public ::testing::TestWithParam<FailedReadCase> {};

TEST_P(ToStandardOutputFailedRead, LineEndsWithTheReason) {
  const FailedReadCase& c = GetParam();
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  make_files(dir.path());
  const TracedRun t =
      run_traced({"/p", password, "/d", "/c", "b.bin", "a.txt"}, dir.path(), {"read"},
                 {"read", 1, c.error, ""}, true, {"-P", (dir / "b.bin").string()});
  bool injected = false;
  for (const TracedCall& call : t.calls) injected = injected || call.injected;
  ASSERT_TRUE(injected) << "no read of b.bin failed";
  EXPECT_EQ(t.run.err, std::string("DECODE   : 'b.bin' - ERROR (") + c.reason + ")\n");
  EXPECT_TRUE(t.run.out == convert(small, false)) << "a.txt still goes out, and b.bin not at all";
  EXPECT_EQ(t.run.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ToStandardOutputFailedRead,
                         ::testing::Values(FailedReadCase{"io_error", "EIO", "Input/output error"},
                                           FailedReadCase{"stale_handle", "ESTALE",
                                                          "Stale file handle"}),
                         testing_support::RowName());

}  // namespace
}  // namespace testing_support
