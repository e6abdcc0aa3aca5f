// The real binary while other processes use the same files: a second run over
// the same inputs, a program that appends to an input, another program's lock.
// Whatever the timing, no data may be lost: every input is intact or its
// complete converted copy exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"  // Snapshot
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

std::string random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = gen();
    for (int b = 0; b < 8; ++b) s[i + b] = static_cast<char>(v >> (8 * b));
  }
  return s;
}

// Empty when every input in `dir` is intact or has its complete encoded copy
// in "Cod", and nothing else is there; otherwise what broke that. `encoded`:
// each input's complete copy, computed once for all rounds.
std::string lost_data(const fs::path& dir, const Snapshot& inputs, const Snapshot& encoded) {
  std::string broken;
  for (const auto& [name, content] : inputs) {
    const bool intact = fs::exists(dir / name) && read_file(dir / name) == content;
    const fs::path copy = dir / "Cod" / name;
    if (!intact && !(fs::exists(copy) && read_file(copy) == encoded.at(name)))
      broken += name + " is neither intact nor completely converted; ";
  }
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory() && !inputs.count(name))
      broken += "unexpected " + e.path().string() + "; ";
  }
  return broken;
}

// What two runs that raced each other broke: empty when nothing; `dir` is
// their folder, `a` and `b` what each of them reported.
using RaceCheck =
    std::function<std::string(const fs::path& dir, const RunResult& a, const RunResult& b)>;

// Six rounds, until one fails, of two runs of `args` started together in a
// fresh folder holding `inputs`: both end by themselves, and `broken` finds
// nothing broken.
void race_two_runs(const std::vector<std::string>& args, const Snapshot& inputs,
                   const RaceCheck& broken) {
  for (int round = 1; round <= 6 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    for (const auto& [name, content] : inputs) write_file(dir / name, content);
    BackgroundRun first(args, dir.path());
    BackgroundRun second(args, dir.path());
    const RunResult a = first.wait();
    const RunResult b = second.wait();
    EXPECT_EQ(a.signal, 0);
    EXPECT_EQ(b.signal, 0);
    EXPECT_EQ(broken(dir.path(), a, b), "") << "first run:\n" << a.out << "second run:\n" << b.out;
  }
}

// Two runs with /m over the same four files at once: the one that comes
// second must not read an input that the first is wiping, nor replace the
// first one's complete output with what it read.
TEST(ConcurrentRunsEndToEnd, TwoRunsOverTheSameFilesLoseNothing) {
  Snapshot inputs, encoded;
  for (const char* name : {"f1", "f2", "f3", "f4"}) {
    inputs[name] = random_bytes(50 << 20, name[1]);
    encoded[name] = enc(inputs[name]);
  }
  race_two_runs({"/p", password, "/e", "/m", "f?"}, inputs,
                [&](const fs::path& dir, const RunResult&, const RunResult&) {
                  return lost_data(dir, inputs, encoded);
                });
}

// How many runs reported every step of `name` as done: its conversion line,
// CLEAN, DELETE and RENAME all ending in " - OK".
int complete_replacements(const std::string& out, const std::string& name) {
  const std::string q = "'" + name + "'";
  const std::string seq = "ENCODE   : " + q + " - OK\n  CLEAN  : " + q + " - OK\n  DELETE : " + q +
                          " - OK\n  RENAME : '" + name + "_";
  int n = 0;
  for (std::size_t at = 0; (at = out.find(seq, at)) != std::string::npos; at += seq.size()) {
    const std::size_t end = out.find('\n', at + seq.size());
    const std::string tail = "' => " + q + " - OK";
    if (end != std::string::npos && end >= tail.size() &&
        out.compare(end - tail.size(), tail.size(), tail) == 0)
      ++n;
  }
  return n;
}

// Empty when, after /e /o runs whose reports are `outs`, each input of
// `inputs` holds its content encoded once per run that reported its complete
// replacement (so no run claimed a replacement it did not make and none was
// lost), and nothing else is in `dir`.
std::string replaced_truthfully(const fs::path& dir, const Snapshot& inputs,
                                const std::vector<std::string>& outs) {
  std::string broken;
  for (const auto& [name, content] : inputs) {
    int times = 0;
    for (const std::string& out : outs) times += complete_replacements(out, name);
    std::string expected = content;
    for (int i = 0; i < times; ++i) expected = enc(expected);
    if (content_of(dir / name) != expected)
      broken += name + " is not its input encoded " + std::to_string(times) + " times; ";
  }
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!inputs.count(e.path().filename().string()))
      broken += "unexpected " + e.path().string() + "; ";
  return broken;
}

// Two /o runs started together in one folder: neither may take the other's
// output, still being written, for an input, and whatever either reports as
// replaced is replaced, once.
TEST(ConcurrentRunsEndToEnd, TwoReplacingRunsInOneFolderLoseNothing) {
  Snapshot inputs;
  for (int i = 0; i < 60; ++i) inputs["s" + std::to_string(i)] = random_bytes(3000 + i * 17, i);
  for (const char* name : {"big1", "big2", "big3"}) inputs[name] = random_bytes(12 << 20, name[3]);
  race_two_runs({"/p", password, "/e", "/o", "*"}, inputs,
                [&](const fs::path& dir, const RunResult& a, const RunResult& b) {
                  return replaced_truthfully(dir, inputs, {a.out, b.out});
                });
}

// True once process `pid` holds a file open for writing that has no name, or
// one named `prefix`..., with bytes in it: an output being written.
bool writes_an_output(long pid, const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    const bool unnamed = target.rfind((dir / "#").string(), 0) == 0;
    const bool temporary = target.rfind((dir / prefix).string(), 0) == 0 &&
                           target.size() > (dir / prefix).string().size();
    struct stat st {};
    if ((unnamed || temporary) && stat(e.path().c_str(), &st) == 0 && st.st_size > 0) return true;
  }
  return false;
}

// The moment that matters, held still: the first /o run is stopped once its
// output has bytes, a second /o run goes over '*' meanwhile, then the first
// goes on. The second meets nothing of the first's but its locked input
// (refused), and the first's replacement is whole.
TEST(ConcurrentRunsEndToEnd, SecondRunWhileTheFirstIsHeldMidOutput) {
  ScratchDir dir;
  const std::string original = random_bytes(24 << 20, 5);
  write_file(dir / "big", original);
  BackgroundRun first({"/p", password, "/e", "/o", "big"}, dir.path());
  wait_until([&] { return writes_an_output(first.pid(), dir.path(), "big_"); });
  ASSERT_EQ(kill(static_cast<pid_t>(first.pid()), SIGSTOP), 0);
  const RunResult second = run_corvos2({"/p", password, "/e", "/o", "*"}, dir.path());
  ASSERT_EQ(kill(static_cast<pid_t>(first.pid()), SIGCONT), 0);
  const RunResult a = first.wait();

  EXPECT_EQ(second.out, "ENCODE   : 'big' - ERROR (can't open file 'big')\n");
  EXPECT_EQ(complete_replacements(a.out, "big"), 1) << a.out;
  EXPECT_EQ(replaced_truthfully(dir.path(), {{"big", original}}, {a.out, second.out}), "")
      << "first run:\n"
      << a.out << "second run:\n"
      << second.out;
}

// Another program opens the input by name and rewrites its start in place
// while the run wipes it: with /m the name is gone before the wipe begins (the
// writer finds no file); with /o it leads to the output by then, and what the
// writer put there stays.
// The bytes the process has written so far (its wchar), or 0.
std::uintmax_t bytes_written(long pid) {
  const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
  const std::size_t at = io.find("wchar:");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// True while the run, which had written `before` bytes when the wipe's label
// showed, holds the input open for reading and writing and has written part
// of its `size` bytes of zeros since. The wipe writes at offsets (pwrite), so
// the descriptor's position tells nothing.
bool wiping(long pid, const fs::path& input, std::uintmax_t before, std::uintmax_t size) {
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  bool input_open_read_write = false;
  for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.rfind(input.string(), 0) != 0) continue;
    const std::string info = read_file(proc + "/fdinfo/" + e.path().filename().string());
    const std::size_t flags = info.find("flags:");
    if (flags == std::string::npos) continue;
    if ((std::stoul(info.substr(flags + 6), nullptr, 8) & 3) == 2) input_open_read_write = true;
  }
  if (!input_open_read_write) return false;
  const std::uintmax_t written = bytes_written(pid) - before;
  return written > 0 && written < size;
}

TEST(ConcurrentRunsEndToEnd, WriterInPlaceDuringTheWipeLosesNothing) {
  const std::size_t size = 96 << 20;
  const std::string original = random_bytes(size, 3);
  const std::string rewrite = "rewritten in place by another program";
  for (const char* sw : {"/m", "/o"}) {
    SCOPED_TRACE(sw);
    bool caught = false;
    for (int round = 1; round <= 5 && !caught && !HasFailure(); ++round) {
      ScratchDir dir;
      write_file(dir / "big", original);
      BackgroundRun run({"/p", password, "/e", sw, "big"}, dir.path());
      run.wait_until_shown("  CLEAN  : 'big'", std::chrono::seconds(30));
      const std::uintmax_t before = bytes_written(run.pid());
      wait_until(
          [&] {
            return wiping(run.pid(), dir / "big", before, size) ||
                   run.out().find(" - OK\n  DELETE") != std::string::npos;
          },
          std::chrono::seconds(30));
      // As dd conv=notrunc does: open by name, write over the start.
      const int fd = open((dir / "big").c_str(), O_WRONLY);
      const bool wrote = fd >= 0 && pwrite(fd, rewrite.data(), rewrite.size(), 0) ==
                                        static_cast<ssize_t>(rewrite.size());
      if (fd >= 0) close(fd);
      const RunResult r = run.wait();
      // A round where the wipe was over before the writer came shows nothing.
      caught = r.out.find("  CLEAN  : 'big' - OK\n") != std::string::npos &&
               (fd >= 0 || errno == ENOENT);
      if (!caught) continue;
      if (std::string(sw) == "/m") {
        EXPECT_LT(fd, 0) << "the name still led to the file being wiped";
        EXPECT_TRUE(content_of(dir / "Cod/big") == enc(original));
      } else {
        ASSERT_TRUE(wrote);
        const std::string now = content_of(dir / "big");
        EXPECT_EQ(now.substr(0, rewrite.size()), rewrite) << "the new bytes are gone";
        EXPECT_TRUE(now.size() == enc(original).size() &&
                    now.compare(rewrite.size(), std::string::npos, enc(original), rewrite.size(),
                                std::string::npos) == 0)
            << "big is not the output the writer changed";
      }
    }
    EXPECT_TRUE(caught) << "the writer never came during the wipe";
  }
}

// Appends a numbered line to `path` every few hundred microseconds, as a
// logging program does through the descriptor it opened once, until stopped.
class Appender {
 public:
  explicit Appender(const fs::path& path) : fd_(open(path.c_str(), O_WRONLY | O_APPEND)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    thread_ = std::thread([this] {
      for (int n = 0; !stop_; ++n) {
        const std::string line = "appended line " + std::to_string(n) + "\n";
        if (write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
          appended_ += line, ++count_;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    while (lines() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Appender() { stop(); }
  std::size_t lines() const { return count_; }
  // Stops appending; returns everything that was appended.
  const std::string& stop() {
    if (!stop_.exchange(true)) {
      thread_.join();
      close(fd_);
    }
    return appended_;
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> count_{0};
  std::string appended_;
  std::thread thread_;
};

// A big file that another program keeps appending to while it converts: what
// was appended after the conversion read its end must not be wiped and
// deleted with the input. Either the input stays with every appended byte, or
// the converted copy holds them all.
TEST(ConcurrentRunsEndToEnd, BytesAppendedDuringTheConversionAreKept) {
  const std::string original = random_bytes(1 << 20, 7);
  for (const char* sw : {"/m", "/o"}) {
    SCOPED_TRACE(sw);
    ScratchDir dir;
    {
      std::string log;
      log.reserve(300 << 20);
      for (int i = 0; i < 300; ++i) log += original;
      write_file(dir / "log.bin", log);
    }
    Appender appender(dir / "log.bin");
    const RunResult r = run_corvos2({"/p", password, "/e", sw, "log.bin"}, dir.path());
    const std::string& appended = appender.stop();
    std::string all;
    all.reserve((300 << 20) + appended.size());
    for (int i = 0; i < 300; ++i) all += original;
    all += appended;

    const bool input_there = fs::exists(dir / "log.bin");
    const std::string input = input_there ? read_file(dir / "log.bin") : "";
    const bool input_kept = input_there && input == all;
    const fs::path copy = std::string(sw) == "/m" ? dir / "Cod/log.bin" : dir / "log.bin";
    const bool copy_complete =
        !input_kept && fs::exists(copy) && convert(read_file(copy), false) == all;
    EXPECT_TRUE(input_kept || copy_complete)
        << appended.size() << " bytes appended; "
        << (input_there ? "log.bin holds " + std::to_string(input.size()) : "no log.bin, not")
        << " of " << all.size() << " bytes. Run:\n"
        << r.out;
    EXPECT_EQ(r.signal, 0);
    // No temporary copy stays behind, beside the input or in "Cod".
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_TRUE(e.path().filename() == "log.bin" || e.path().filename() == "Cod") << e.path();
  }
}

// Bytes appended after the conversion is complete but before the input goes:
// the run held still once the output had its full size, meanwhile a logging
// program appended through the descriptor it had opened before the run. The
// converted copy holds what was read; the input must still hold the rest. A
// run caught only after its input's name was taken away (the checks and the
// removal take microseconds once the output is named) proves nothing: that
// round is tried again.
TEST(ConcurrentRunsEndToEnd, InputThatGrowsBeforeItsWipeIsNotDeleted) {
  const std::size_t size = 64 << 20;
  const std::string original = random_bytes(size, 11);
  bool caught = false;
  for (int round = 1; round <= 8 && !caught && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    write_file(dir / "log.bin", original);
    const int logger = open((dir / "log.bin").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(logger, 0);
    BackgroundRun run({"/p", password, "/e", "/m", "log.bin"}, dir.path());
    std::error_code ec;
    wait_until([&] { return fs::file_size(dir / "Cod/log.bin", ec) == size; });
    ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
    caught = fs::exists(dir / "log.bin");
    const std::string appended = "a line appended late\n";
    const bool written = caught && write(logger, appended.data(), appended.size()) ==
                                       static_cast<ssize_t>(appended.size());
    close(logger);
    ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
    const RunResult r = run.wait();
    if (!caught) continue;
    ASSERT_TRUE(written);

    EXPECT_TRUE(content_of(dir / "Cod/log.bin") == enc(original)) << "the copy is not complete";
    const std::string input = content_of(dir / "log.bin");
    EXPECT_TRUE(input.size() == size + appended.size() &&
                input.compare(size, std::string::npos, appended) == 0)
        << "the appended line is gone; run:\n"
        << r.out;
  }
  if (!caught) GTEST_SKIP() << "the run was never caught before its input's name went";
}

// Another program holds a lock on the input: an exclusive one keeps every run
// away, a shared one only runs that will wipe or replace the input. A refused
// file is left alone and the run goes on with the next one.
struct LockCase {
  const char* what;
  int command;  // F_OFD_SETLK, or F_SETLK for a classic record lock
  short type;   // F_RDLCK or F_WRLCK
  std::vector<std::string> switches;
  bool refused;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.what; }

class LockedInput : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedInput, AloneOrReadUnderLock) {
  const LockCase& c = GetParam();
  ScratchDir dir;
  write_file(dir / "a.txt", "in use");
  write_file(dir / "b.txt", "free");
  const int fd = open((dir / "a.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = c.type;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, c.command, &lock), 0);
  std::vector<std::string> args = {"/p", password, "/e"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.insert(args.end(), {"a.txt", "b.txt"});
  const RunResult r = run_corvos2(args, dir.path());
  close(fd);

  EXPECT_EQ(r.exit_code, 0);
  const std::string a_line = c.refused ? "ENCODE   : 'a.txt' - ERROR (can't open file 'a.txt')\n"
                                       : "ENCODE   : 'a.txt' - OK\n";
  EXPECT_EQ(r.out.rfind(a_line, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("ENCODE   : 'b.txt' - OK\n"), std::string::npos) << r.out;
  if (c.refused) {
    EXPECT_EQ(content_of(dir / "a.txt"), "in use");
    EXPECT_FALSE(fs::exists(dir / "Cod/a.txt"));
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("a.txt_", 0), std::string::npos) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockedInput,
    ::testing::Values(LockCase{"exclusive_lock_keeps_a_copy_away", F_OFD_SETLK, F_WRLCK, {}, true},
                      LockCase{"shared_lock_lets_a_copy_read", F_OFD_SETLK, F_RDLCK, {}, false},
                      LockCase{"shared_lock_keeps_a_move_away", F_OFD_SETLK, F_RDLCK, {"/m"}, true},
                      LockCase{
                          "record_lock_keeps_a_replacement_away", F_SETLK, F_WRLCK, {"/o"}, true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace testing_support
