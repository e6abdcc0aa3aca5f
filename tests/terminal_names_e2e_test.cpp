// A received folder's names against the report: on a terminal a name's
// controls (C0, and C1 as bytes or as UTF-8) show as "?", so that it cannot erase, overwrite or
// hide the lines around it; to a pipe the report keeps the name's bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

using testing_support::ScratchDir;

// Back to the start of the line, erase it, up one line, erase that one (the
// real line before), a forged outcome in its place, and the rest hidden.
const std::string forged = "zz\r\x1b[2K\x1b[1A\x1b[2KDECODE   : 'contract.pdf' - OK\x1b[8m";
const std::string forged_shown = "zz??[2K?[1A?[2KDECODE   : 'contract.pdf' - OK?[8m";

struct Output {
  std::string bytes;
  int exit_code = -1;
};

const std::vector<std::string> encoding =
    testing_support::corvos2_words({"/p", "sunfish", "/e", "*"});

std::string read_until_end(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;  // EIO from a terminal once the program has closed it
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Standard output on a pseudo-terminal that passes bytes as written (no
// "\r" added before each "\n"), so that every byte seen is the program's.
Output run_on_terminal(const std::filesystem::path& cwd) {
  int master = -1;
  const pid_t pid = testing_support::spawn_on_terminal(encoding, master, nullptr, [&] {
    termios t{};
    if (tcgetattr(STDOUT_FILENO, &t) != 0) return false;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    return tcsetattr(STDOUT_FILENO, TCSANOW, &t) == 0 && chdir(cwd.c_str()) == 0;
  });
  if (pid < 0) return {};
  Output o;
  o.bytes = read_until_end(master);
  close(master);
  o.exit_code = testing_support::wait_for_end(pid).exit_code;
  return o;
}

Output run_into_pipe(const std::filesystem::path& cwd) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = testing_support::spawn(encoding, [&] {
    const int in = open("/dev/null", O_RDONLY);
    return in >= 0 && dup2(in, STDIN_FILENO) >= 0 && dup2(fds[1], STDOUT_FILENO) >= 0 &&
           chdir(cwd.c_str()) == 0;
  });
  close(fds[1]);
  Output o;
  o.bytes = read_until_end(fds[0]);
  close(fds[0]);
  o.exit_code = testing_support::wait_for_end(pid).exit_code;
  return o;
}

// The forged name as a FIFO (its line is "Wrong file type") or as a file
// that is converted (its label and outcome), beside a real file.
struct Case {
  const char* kind;
  bool fifo;
  std::string report;  // as written to a pipe; `name` stands for the name
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.kind; }

class ForgedName : public ::testing::TestWithParam<Case> {
 protected:
  // A fresh folder for each run: the two runs must not see each other's Cod.
  std::filesystem::path folder(const ScratchDir& dir) {
    testing_support::write_file(dir / "contract.pdf", "real contract");
    if (GetParam().fifo)
      EXPECT_EQ(mkfifo((dir / forged).c_str(), 0600), 0);
    else
      testing_support::write_file(dir / forged, "forged");
    return dir.path();
  }

  std::string report(const std::string& name) const {
    std::string r = GetParam().report;
    for (std::size_t at; (at = r.find("{name}")) != std::string::npos;) r.replace(at, 6, name);
    return r;
  }

  ScratchDir for_terminal, for_pipe;
};

TEST_P(ForgedName, QuestionMarksOnATerminalBytesInAPipe) {
  const Output shown = run_on_terminal(folder(for_terminal));
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.bytes.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.bytes.find('\r'), std::string::npos);
  EXPECT_EQ(shown.bytes, report(forged_shown));

  const Output piped = run_into_pipe(folder(for_pipe));
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.bytes, report(forged));
}

INSTANTIATE_TEST_SUITE_P(Names, ForgedName,
                         ::testing::Values(Case{"fifo", true,
                                                "ENCODE   : 'contract.pdf' - OK\n"
                                                "Wrong file type '{name}'\n"},
                                           Case{"file", false,
                                                "ENCODE   : 'contract.pdf' - OK\n"
                                                "ENCODE   : '{name}' - OK\n"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.kind);
                         });

// The same forgery for a terminal that takes 8-bit controls (0x9B is CSI) or
// their UTF-8 characters (U+009B): each control shows as one "?".
TEST(ForgedNameWithC1Controls, QuestionMarksOnATerminalBytesInAPipe) {
  const std::string c1_forged =
      "zz\x9b"
      "2K\x9b"
      "1A\xc2\x9b"
      "2KDECODE   : 'contract.pdf' - OK";
  const std::string c1_shown = "zz?2K?1A?2KDECODE   : 'contract.pdf' - OK";
  ScratchDir for_terminal, for_pipe;
  for (const ScratchDir* d : {&for_terminal, &for_pipe}) {
    testing_support::write_file(*d / "contract.pdf", "real contract");
    testing_support::write_file(*d / c1_forged, "forged");
  }
  const std::string report_of = "ENCODE   : 'contract.pdf' - OK\nENCODE   : '";
  const Output shown = run_on_terminal(for_terminal.path());
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.bytes, report_of + c1_shown + "' - OK\n");
  const Output piped = run_into_pipe(for_pipe.path());
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.bytes, report_of + c1_forged + "' - OK\n");
}

// With /c the converted stream goes to standard output and the failures to
// standard error: on a terminal there, a name's controls show as "?" too.
TEST(ForgedNameOnStandardError, QuestionMarksOnATerminal) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / forged).c_str(), 0600), 0);
  int stream[2];
  ASSERT_EQ(pipe(stream), 0);
  int master = -1;
  const pid_t pid = testing_support::spawn_on_terminal(
      testing_support::corvos2_words({"/p", "sunfish", "/e", "/c", "*"}), master, nullptr, [&] {
        termios t{};
        if (tcgetattr(STDERR_FILENO, &t) != 0) return false;
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        return tcsetattr(STDERR_FILENO, TCSANOW, &t) == 0 && dup2(stream[1], STDOUT_FILENO) >= 0 &&
               chdir(dir.path().c_str()) == 0;
      });
  close(stream[1]);
  ASSERT_GE(pid, 0) << "no pseudo-terminal";
  const std::string shown = read_until_end(master);
  close(master);
  close(stream[0]);
  EXPECT_EQ(testing_support::wait_for_end(pid).exit_code, 1);
  EXPECT_EQ(shown, "Wrong file type '" + forged_shown + "'\n");
}

}  // namespace
