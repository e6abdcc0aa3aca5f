// Passwords that never show on the command line, as a user meets them: the
// real binary, typed on a pseudo-terminal (/p -) or read from a descriptor
// (/p -N). Every child runs in a session of its own, so that it never reaches
// the terminal of whoever runs the tests; its standard output is a file, which
// shows that the prompts go to the terminal only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_corvos2;
using testing_support::ScratchDir;
using testing_support::write_file;

const std::string content = "The quick brown fox jumps over the lazy dog, twice over.\n";

struct Ended {
  std::string out;     // standard output
  std::string shown;   // what the terminal received
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
};

Ended wait_for(pid_t pid, std::FILE* out) {
  const testing_support::Ending end = testing_support::wait_for_end(pid);
  Ended e;
  e.out = read_file("/proc/self/fd/" + std::to_string(fileno(out)));
  std::fclose(out);
  e.exit_code = end.exit_code;
  e.signal = end.signal;
  return e;
}

// In the child, last: standard output to `out`, the working folder `cwd`.
bool out_and_folder(int out, const fs::path& cwd) {
  return dup2(out, 1) >= 0 && chdir(cwd.c_str()) == 0;
}

// Runs the program with no terminal, standard input from /dev/null unless
// `fd` 0 is given: descriptor `fd` holds `given` (read from a file), or is
// closed when `given` is empty. A `given` of "<dir>" is a directory opened for
// reading, which no read succeeds on.
Ended run_with_descriptor(const fs::path& cwd, const std::vector<std::string>& args, int fd,
                          const std::optional<std::string>& given) {
  ScratchDir keys;
  int opened = -1;
  if (given && *given == "<dir>") {
    opened = open(keys.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (given) {
    write_file(keys / "key", *given);
    fs::permissions(keys / "key", fs::perms(0600));
    opened = open((keys / "key").c_str(), O_RDONLY | O_CLOEXEC);
  }
  // Above every descriptor a case names, so that dup2 always makes a copy
  // that stays open across exec.
  const int source = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, 100);
  if (opened >= 0) close(opened);
  std::FILE* out = std::tmpfile();
  const pid_t pid = testing_support::spawn(testing_support::corvos2_words(args), [&] {
    // Standard output's file moves out of the way of the descriptor to give.
    const int out_fd = fcntl(fileno(out), F_DUPFD, 200);
    const int null_in = open("/dev/null", O_RDONLY);
    if (out_fd < 0 || setsid() < 0 || dup2(null_in, 0) < 0) return false;
    if (source >= 0 ? dup2(source, fd) < 0 : (close(fd), false)) return false;
    return out_and_folder(out_fd, cwd);
  });
  if (source >= 0) close(source);
  return wait_for(pid, out);
}

// A pseudo-terminal that the child gets as its controlling terminal, and that
// the test types on. The test keeps the terminal's own side open, so that its
// settings can still be read once the child has ended.
// `on`: the terminal is also given as that descriptor; `controlling`: it is
// the child's controlling terminal (else the child has none).
struct TerminalGiven {
  int on = -1;
  bool controlling = true;
};

class TypedRun {
 public:
  TypedRun(const fs::path& cwd, const std::vector<std::string>& args, const termios* settings,
           TerminalGiven given = {}) {
    if (openpty(&master_, &terminal_, nullptr, settings, nullptr) != 0) return;
    tcgetattr(terminal_, &before_);
    out_ = std::tmpfile();
    pid_ = testing_support::spawn(testing_support::corvos2_words(args), [&] {
      // Out of the way of the descriptor the terminal may be given as.
      const int out_fd = fcntl(fileno(out_), F_DUPFD, 200);
      const int term_fd = fcntl(terminal_, F_DUPFD, 210);
      const int null_in = open("/dev/null", O_RDONLY);
      if (out_fd < 0 || term_fd < 0 || setsid() < 0 || dup2(null_in, 0) < 0) return false;
      if (given.controlling && ioctl(term_fd, TIOCSCTTY, 0) != 0) return false;
      close(master_);
      close(terminal_);
      if (given.on >= 0 && dup2(term_fd, given.on) < 0) return false;
      close(term_fd);
      return out_and_folder(out_fd, cwd);
    });
  }
  ~TypedRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      end();
    }
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
  }

  bool started() const { return pid_ > 0; }

  // Waits until the terminal has shown `text` (anywhere since the start), at
  // most `wait_ms` for each piece.
  bool shows(const std::string& text, int wait_ms = 20000) {
    char buf[4096];
    while (shown_.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) return false;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      shown_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  void send(int sig) { kill(pid_, sig); }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Types `answers` at the prompts in turn ("Password: ", then "Repeat
  // password: "), each once it is shown, and waits for the run's end. A prompt
  // that never comes fails the test and ends the run.
  Ended answer(const std::vector<std::string>& answers) {
    const char* const prompts[] = {"Password: ", "Repeat password: "};
    for (std::size_t i = 0; i < answers.size() && i < std::size(prompts); ++i) {
      if (!shows(prompts[i])) {
        ADD_FAILURE() << "no prompt \"" << prompts[i] << "\" in: " << shown_;
        send(SIGKILL);
        break;
      }
      type(answers[i]);
    }
    return end();
  }

  Ended end() {
    ended_ = true;
    Ended e = wait_for(pid_, out_);
    shows("\x01", 200);  // what is still on its way: a byte that never comes
    e.shown = shown_;
    return e;
  }

  // The terminal's settings now and when the run began.
  termios now() const {
    termios t{};
    tcgetattr(terminal_, &t);
    return t;
  }
  const termios& before() const { return before_; }

 private:
  int master_ = -1, terminal_ = -1;
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::string shown_;
  termios before_{};
  bool ended_ = false;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class PasswordSources : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "in", content); }

  // What `/p word` makes of the input in a directory of its own: the
  // reference each other source must match.
  std::string encoded_with_word(const std::string& word) {
    ScratchDir other;
    write_file(other / "in", content);
    const auto r = run_corvos2({"/p", word, "/e", "in"}, other.path());
    EXPECT_EQ(r.out, "ENCODE   : 'in' - OK\n") << "the word itself is accepted";
    return read_file(other / "Cod" / "in");
  }

  ScratchDir dir;
};

const std::string descriptor_ok = "ENCODE   : 'in' - OK\n";
const std::string longest(64 * 1024, 'a');

struct DescriptorCase {
  const char* name;
  int fd;
  std::optional<std::string> given;  // nothing: the descriptor is closed
  std::string out;
  int exit_code;
  const char* same_as = nullptr;  // the word whose encoding the output equals
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

const DescriptorCase descriptor_cases[] = {
    {"final newline stripped", 0, "sunfish\n", descriptor_ok, 0, "sunfish"},
    {"no final newline", 0, "sunfish", descriptor_ok, 0, "sunfish"},
    {"CRLF stripped", 3, "sunfish\r\n", descriptor_ok, 0, "sunfish"},
    {"exactly one newline stripped", 3, "sunfish\n\n", descriptor_ok, 0, "sunfish\n"},
    {"a lone CR is the password's", 3, "sunfish\r", descriptor_ok, 0, "sunfish\r"},
    {"blanks kept", 3, " sun fish \n", descriptor_ok, 0, " sun fish "},
    {"high bytes as given", 3, "\xe9t\xe9\xe9\n", descriptor_ok, 0, "\xe9t\xe9\xe9"},
    {"two-digit descriptor", 42, "sunfish\n", descriptor_ok, 0, "sunfish"},
    {"longest password", 3, longest + "\r\n", descriptor_ok, 0, nullptr},
    {"too long", 3, longest + "a", "Password is longer than 65536 bytes\n", 1},
    {"empty", 0, "", "Password descriptor 0 is empty\n", 1},
    {"newline only", 3, "\n", "Incorect password\n", 1},
    {"short", 3, "abc\n", "Incorect password\n", 1},
    {"no block length", 3, "\x80\x80\x80\x80", "Incorect password\n", 1},
    {"zero byte as given", 3, std::string("sun\0fish", 8), descriptor_ok, 0},
    {"closed", 3, std::nullopt, "Password descriptor 3 is not open\n", 1},
    {"unreadable", 3, "<dir>", "Can't read the password from descriptor 3\n", 1},
};

class PasswordDescriptors : public PasswordSources,
                            public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(PasswordDescriptors, AsWrittenOrRefused) {
  const DescriptorCase& c = GetParam();
  SCOPED_TRACE(c.name);
  fs::remove_all(dir / "Cod");
  const std::string word = "-" + std::to_string(c.fd);
  const Ended r = run_with_descriptor(dir.path(), {"/p", word, "/e", "in"}, c.fd, c.given);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(read_file(dir / "in"), content);
  if (c.exit_code != 0) {
    EXPECT_FALSE(fs::exists(dir / "Cod")) << "nothing converted";
  }
  if (c.same_as) {
    EXPECT_EQ(read_file(dir / "Cod" / "in"), encoded_with_word(c.same_as));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordDescriptors, ::testing::ValuesIn(descriptor_cases),
                         testing_support::RowName());

TEST_F(PasswordSources, DescriptorDecodesWhatTheWordEncoded) {
  const std::string password = "sw\xf6rdfish";
  ASSERT_EQ(run_corvos2({"/p", password, "/e", "/o", "in"}, dir.path()).exit_code, 0);
  ASSERT_NE(read_file(dir / "in"), content);
  const Ended r = run_with_descriptor(dir.path(), {"/d", "/o", "/p", "-0", "in"}, 0, password);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(read_file(dir / "in"), content);
}

TEST_F(PasswordSources, NoTerminalToAskOn) {
  const Ended r = run_with_descriptor(dir.path(), {"/p", "-", "/e", "in"}, 0, "sunfish\n");
  EXPECT_EQ(r.out, "No terminal to ask for the password\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir / "Cod"));
}

TEST_F(PasswordSources, TypedOnceToDecode) {
  TypedRun run(dir.path(), {"/p", "-", "/d", "in"}, nullptr);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  const Ended r = run.answer({"sunfish\r"});  // Enter, as the terminal turns it into a line end
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "DECODE   : 'in' - OK\n");
  EXPECT_EQ(r.shown, "Password: \r\n") << "no echo, and a new line after Enter";
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  ScratchDir other;
  write_file(other / "in", read_file(dir / "Cod" / "in"));
  run_corvos2({"/p", "sunfish", "/e", "/o", "in"}, other.path());
  EXPECT_EQ(read_file(other / "in"), content) << "decoded with the password typed";
}

TEST_F(PasswordSources, TypedTwiceToEncode) {
  TypedRun run(dir.path(), {"/e", "/p", "-", "in"}, nullptr);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  const Ended r = run.answer({"sunfish\r", "sunfish\r"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ENCODE   : 'in' - OK\n");
  EXPECT_EQ(r.shown, "Password: \r\nRepeat password: \r\n");
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  EXPECT_EQ(read_file(dir / "Cod" / "in"), encoded_with_word("sunfish"));
}

// "/p -N" where descriptor N is a terminal asks there as "/p -" does: a
// password typed into a terminal must never echo, nor be taken unrepeated.
struct TerminalDescriptorCase {
  const char* name;
  int fd;
  bool controlling;
  const char* direction;
};

void PrintTo(const TerminalDescriptorCase& c, std::ostream* os) { *os << c.name; }

const TerminalDescriptorCase terminal_descriptor_cases[] = {
    {"standard input, the terminal, encoding. Standard input, the controlling terminal, encoding",
     0, true, "/e"},
    {"standard input, decoding asks once", 0, true, "/d"},
    {"descriptor 5, another terminal. Descriptor 5, a terminal that is not the controlling one", 5,
     false, "/e"},
};

class TerminalDescriptors : public PasswordSources,
                            public ::testing::WithParamInterface<TerminalDescriptorCase> {};

TEST_P(TerminalDescriptors, AsksThere) {
  const TerminalDescriptorCase& c = GetParam();
  SCOPED_TRACE(c.name);
  fs::remove_all(dir / "Cod");
  const std::string word = "-" + std::to_string(c.fd);
  TypedRun run(dir.path(), {"/p", word, c.direction, "in"}, nullptr, {c.fd, c.controlling});
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  const bool encoding = std::string(c.direction) == "/e";
  const Ended r = encoding ? run.answer({"sunfish\r", "sunfish\r"}) : run.answer({"sunfish\r"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(encoding ? "ENCODE" : "DECODE") + "   : 'in' - OK\n");
  EXPECT_EQ(r.shown, encoding ? "Password: \r\nRepeat password: \r\n" : "Password: \r\n")
      << "no echo, and a new line after Enter";
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  if (encoding) {
    EXPECT_EQ(read_file(dir / "Cod" / "in"), encoded_with_word("sunfish"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalDescriptors, ::testing::ValuesIn(terminal_descriptor_cases),
                         testing_support::RowName());

TEST_F(PasswordSources, TypedPasswordsThatDiffer) {
  TypedRun run(dir.path(), {"/p", "-", "/e", "/m", "in"}, nullptr);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  const Ended r = run.answer({"sunfish\r", "sunfisj\r"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Passwords do not match\n");
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  EXPECT_EQ(read_file(dir / "in"), content);
  EXPECT_FALSE(fs::exists(dir / "Cod"));
}

// Decoding with /m or /o replaces the inputs: a typo there would leave
// garbage in their place, so the password is typed twice, as for encoding.
TEST_F(PasswordSources, TypedTwiceToDecodeInPlace) {
  for (const char* removal : {"/o", "/m"}) {
    SCOPED_TRACE(removal);
    ScratchDir here;
    write_file(here / "in", encoded_with_word("sunfish"));
    TypedRun run(here.path(), {"/p", "-", "/d", removal, "in"}, nullptr);
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
    const Ended r = run.answer({"sunfish\r", "sunfisj\r"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Passwords do not match\n");
    EXPECT_EQ(r.shown, "Password: \r\nRepeat password: \r\n");
    EXPECT_TRUE(same_settings(run.now(), run.before()));
    EXPECT_EQ(read_file(here / "in"), encoded_with_word("sunfish")) << "the input untouched";
  }
}

// A first answer that can be no password is refused before a second typing.
TEST_F(PasswordSources, UnusableFirstAnswerIsRefusedAtOnce) {
  TypedRun run(dir.path(), {"/p", "-", "/e", "in"}, nullptr);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  const Ended r = run.answer({"abc\r"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Incorect password\n");
  EXPECT_EQ(r.shown, "Password: \r\n") << "no second prompt";
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  EXPECT_FALSE(fs::exists(dir / "Cod"));
}

// The terminal starts with settings of its own, which a restore to some
// default would lose.
struct InterruptCase {
  const char* name;
  const char* keys;  // typed at the prompt
  int sent;          // then sent, unless 0
  int ended_by;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

const InterruptCase interrupt_cases[] = {
    {"Ctrl-C", "sunf\x03", 0, SIGINT},
    {"SIGTERM", "sunf", SIGTERM, SIGTERM},
    {"SIGHUP", "", SIGHUP, SIGHUP},
    {"SIGUSR1", "sunf", SIGUSR1, SIGUSR1},
};

class InterruptsAtThePrompt : public PasswordSources,
                              public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptsAtThePrompt, TerminalGivenBack) {
  const InterruptCase& c = GetParam();
  termios unusual{};
  {
    int m = -1, t = -1;
    if (openpty(&m, &t, nullptr, nullptr, nullptr) != 0)
      GTEST_SKIP() << "no pseudo-terminal to type on";
    tcgetattr(t, &unusual);
    close(m);
    close(t);
  }
  unusual.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOKE);
  unusual.c_cc[VERASE] = 0x08;
  SCOPED_TRACE(c.name);
  TypedRun run(dir.path(), {"/p", "-", "/e", "in"}, &unusual);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal to type on";
  ASSERT_TRUE(run.shows("Password: "));
  run.type(c.keys);
  if (c.sent != 0) run.send(c.sent);
  const Ended r = run.end();
  EXPECT_EQ(r.signal, c.ended_by);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.shown, "Password: ") << "nothing typed was shown";
  EXPECT_TRUE(same_settings(run.now(), run.before()));
  EXPECT_EQ(run.now().c_cc[VERASE], 0x08);
  EXPECT_EQ(read_file(dir / "in"), content);
  EXPECT_FALSE(fs::exists(dir / "Cod")) << "nothing converted";
}

INSTANTIATE_TEST_SUITE_P(Rows, InterruptsAtThePrompt, ::testing::ValuesIn(interrupt_cases),
                         testing_support::RowName());

}  // namespace
