// The percentage shown while a long file converts, as a user sees it: the real
// binary on a pseudo-terminal, and on a plain file for comparison. The run is
// paused (as Ctrl-Z would) once it is under way until the percentage is due,
// so that the file takes more than a second however fast the machine is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

using testing_support::ScratchDir;

// Large enough that the conversion is still running when it is paused.
constexpr std::uintmax_t big_size = std::uintmax_t{128} << 20;
const std::string label = "ENCODE   : 'big.bin'";
// How long a file converts before its percentage appears.
constexpr auto display_threshold = std::chrono::seconds(1);

struct PausedRun {
  std::string out;  // everything the program wrote, as raw bytes
  int exit_code = -1;
  bool saw_label = false;       // the conversion label appeared
  bool paused_in_time = false;  // ... and it was paused halfway through
};

const std::vector<std::string> encoding =
    testing_support::corvos2_words({"/p", "sunfish", "/e", "big.bin"});

// Size of the output in Cod while it is written, seen through the process's
// descriptors (it is born without a name there, or under a temporary one),
// or once complete under its own name.
std::uintmax_t output_size(pid_t pid, const std::filesystem::path& cod, std::error_code& ec) {
  ec = std::make_error_code(std::errc::no_such_file_or_directory);
  std::uintmax_t size = 0;
  auto consider = [&](const std::filesystem::path& p) {
    std::error_code size_ec;
    const std::uintmax_t s = std::filesystem::file_size(p, size_ec);
    if (!size_ec) {
      size = std::max(size, s);
      ec.clear();
    }
  };
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code list_ec;
  for (const auto& entry : std::filesystem::directory_iterator(fds, list_ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (!link_ec && target.rfind(cod.string() + "/", 0) == 0) consider(entry.path());
  }
  if (std::filesystem::exists(cod / "big.bin", list_ec)) consider(cod / "big.bin");
  return size;
}

// Once the conversion is under way (its output has begun to appear on disk),
// holds the child still until the display's one-second threshold has passed:
// its clock starts before the output's first bytes, so the percentage is due
// (where it is shown at all) at its next look at the clock, with most of the
// file still to go. Returns false, without stopping it, when it finished
// first (or never began).
bool pause_while_converting(pid_t pid, const std::filesystem::path& cwd) {
  std::error_code ec;
  std::uintmax_t size = 0;
  const bool begun = testing_support::wait_until([&] {
    size = output_size(pid, cwd / "Cod", ec);
    return !ec && size > 0;
  });
  if (!begun || size >= big_size) return false;
  const auto percentage_due = std::chrono::steady_clock::now() + display_threshold;
  kill(pid, SIGSTOP);
  testing_support::wait_until([&] { return std::chrono::steady_clock::now() >= percentage_due; });
  kill(pid, SIGCONT);
  return true;
}

// Runs the encoding with standard output on a terminal `columns` wide.
PausedRun run_on_terminal(const std::filesystem::path& cwd, unsigned short columns) {
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = columns;
  int master = -1;
  const pid_t pid = testing_support::spawn_on_terminal(encoding, master, &ws,
                                                       [&] { return chdir(cwd.c_str()) == 0; });
  if (pid < 0) return {};

  PausedRun r;
  bool paused = false;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    r.out.append(buf, static_cast<std::size_t>(n));
    if (!paused && r.out.find(label) != std::string::npos) {
      paused = true;
      r.saw_label = true;
      r.paused_in_time = pause_while_converting(pid, cwd);
    }
  }
  close(master);
  r.exit_code = testing_support::wait_for_end(pid).exit_code;
  return r;
}

// Runs the encoding with standard output on a plain file.
PausedRun run_on_file(const std::filesystem::path& cwd) {
  FILE* out = std::tmpfile();
  if (out == nullptr) return {};
  const pid_t pid = testing_support::spawn(
      encoding, [&] { return dup2(fileno(out), STDOUT_FILENO) >= 0 && chdir(cwd.c_str()) == 0; });
  PausedRun r;
  const auto read_all = [&] {
    r.out = testing_support::read_file("/proc/self/fd/" + std::to_string(fileno(out)));
  };
  r.saw_label = testing_support::wait_until([&] {
    read_all();
    return r.out.find(label) != std::string::npos;
  });
  if (r.saw_label) r.paused_in_time = pause_while_converting(pid, cwd);
  r.exit_code = testing_support::wait_for_end(pid).exit_code;
  read_all();
  std::fclose(out);
  return r;
}

// What a terminal shows for `raw`: carriage returns, line feeds and
// backspaces move the cursor, everything else is drawn over the cell under it.
// Trailing blanks are dropped, as they are invisible.
std::vector<std::string> screen(const std::string& raw) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (char c : raw) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (c == '\b') {
      if (col > 0) --col;
    } else {
      std::string& line = lines.back();
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A sparse input: big on paper, cheap to make.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_file(dir / "big.bin", "");
    std::filesystem::resize_file(dir / "big.bin", big_size);
  }

  // A run that could not be paused is fine only if it did its work first.
  bool finished_too_soon(const PausedRun& r) {
    std::error_code ec;
    return !r.paused_in_time && std::filesystem::file_size(dir / "Cod" / "big.bin", ec) == big_size;
  }

  ScratchDir dir;
};

TEST_F(Progress, ShownOnTerminalAndErasedBeforeTheOutcome) {
  const PausedRun r = run_on_terminal(dir.path(), 100);
  ASSERT_TRUE(r.saw_label) << r.out;
  if (finished_too_soon(r)) GTEST_SKIP() << "the conversion finished before it could be paused";
  ASSERT_TRUE(r.paused_in_time) << "the conversion never got under way: " << r.out;
  EXPECT_EQ(r.exit_code, 0);
  const std::size_t after_label = r.out.find(label) + label.size();
  const std::size_t percent = r.out.find('%', after_label);
  EXPECT_NE(percent, std::string::npos) << "no percentage in: " << r.out;
  EXPECT_NE(r.out.find('\b', after_label), std::string::npos);
  EXPECT_EQ(screen(r.out), std::vector<std::string>{label + " - OK"}) << r.out;
  EXPECT_EQ(std::filesystem::file_size(dir / "Cod" / "big.bin"), big_size);
}

TEST_F(Progress, NotShownWhenTheLabelLeavesNoRoomOnItsLine) {
  const PausedRun r = run_on_terminal(dir.path(), static_cast<unsigned short>(label.size() + 5));
  ASSERT_TRUE(r.saw_label) << r.out;
  if (finished_too_soon(r)) GTEST_SKIP() << "the conversion finished before it could be paused";
  ASSERT_TRUE(r.paused_in_time) << "the conversion never got under way: " << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find('%'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\b'), std::string::npos) << r.out;
}

TEST_F(Progress, NeverInRedirectedOutput) {
  const PausedRun r = run_on_file(dir.path());
  ASSERT_TRUE(r.saw_label) << r.out;
  if (finished_too_soon(r)) GTEST_SKIP() << "the conversion finished before it could be paused";
  ASSERT_TRUE(r.paused_in_time) << "the conversion never got under way: " << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, label + " - OK\n");
}

}  // namespace
