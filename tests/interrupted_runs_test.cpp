// Runs cut short by a signal at an exact system call (strace's injection):
// SIGINT, SIGTERM and SIGHUP during a conversion remove the incomplete output
// and end the process by that signal; once an output is complete no interrupt
// removes it, and every other signal that would end the process does the same
// as they do; one that arrives during a file's removal steps ends the process
// only once they are done; SIGKILL at any point leaves the run's promise
// intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/umask.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "abcd";
const std::vector<std::string> traced = {
    "read",   "write",    "pwrite64",   "lseek",      "fsync",  "close",
    "openat", "renameat", "renameat2",  "unlinkat",   "linkat", "fcntl",
    "fchmod", "fchown",   "newfstatat", "getdents64", "mkdirat"};

std::string big_content(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + seed + i / 997);
  return s;
}

// "0.txt" (small, converted first), then "a.bin" (three stream buffers).
const std::vector<std::string> two_inputs = {"0.txt", "a.bin"};
void make_two(const fs::path& d) {
  write_file(d / "0.txt", "converted before the interrupt");
  write_file(d / "a.bin", big_content(2600000, 1));
  for (const char* name : {"0.txt", "a.bin"}) fs::permissions(d / name, fs::perms(0644));
}

std::vector<std::string> with(std::vector<std::string> switches,
                              const std::vector<std::string>& masks) {
  std::vector<std::string> args = {"/p", password, "/e"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), masks.begin(), masks.end());
  return args;
}

// The when-value of the k-th (from 1) call of `name` whose line holds `needle`,
// not counting calls on standard output (a file without a name, as outputs
// are, where the test catches it).
int nth_call(const TracedRun& run, const std::string& name, const std::string& needle, int k) {
  std::map<std::string, int> seen;
  for (const TracedCall& c : run.calls) {
    const int when = ++seen[c.name];
    if (c.name == name && c.line.find(needle) != std::string::npos &&
        c.line.find("(1<") == std::string::npos && --k == 0)
      return when;
  }
  return 0;
}

struct Case {
  const char* name;
  std::vector<std::string> switches;
  std::string syscall, needle;  // where the signal arrives
  int k;
  bool output_complete;  // by then
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<Case> {};

TEST_P(Interrupt, RemovesOnlyTheIncompleteOutput) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const Case& c = GetParam();
  const std::vector<std::string> args = with(c.switches, {"0.txt", "a.bin"});
  const bool replace = !c.switches.empty() && c.switches.back() == "/o";
  // Outputs born without their inputs' group and other bits: each gets them
  // by a call of its own, which a row may interrupt.
  const ScopedUmask mask(077);
  int when = 0;
  {
    ScratchDir dir;
    make_two(dir.path());
    when = nth_call(run_traced(args, dir.path(), traced), c.syscall, c.needle, c.k);
  }
  ASSERT_GT(when, 0);
  for (const char* sig : {"SIGINT", "SIGTERM", "SIGHUP"}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    make_two(dir.path());
    const Snapshot before = snapshot(dir.path());
    const TracedRun t = run_traced(args, dir.path(), traced, {c.syscall, when, "", sig});
    const int signo = std::string(sig) == "SIGINT" ? SIGINT : sig[3] == 'T' ? SIGTERM : SIGHUP;
    EXPECT_EQ(t.run.signal, signo) << t.run.out;
    EXPECT_EQ(check_invariant(dir.path(), before, two_inputs, password, replace), "");

    // The earlier file's output is complete and stays, whatever the mode.
    const std::string earlier = enc(before.at("0.txt"), password);
    const Snapshot after = snapshot(dir.path());
    bool earlier_kept = false;
    for (const auto& [name, content] : after) earlier_kept = earlier_kept || content == earlier;
    EXPECT_TRUE(earlier_kept);

    // a.bin's output: gone while incomplete, kept (complete) once done.
    const std::string complete = enc(before.at("a.bin"), password);
    int outputs = 0, complete_outputs = 0;
    for (const auto& [name, content] : after)
      if (name.find("a.bin") != std::string::npos && (name != "a.bin" || content == complete)) {
        ++outputs;
        complete_outputs += content == complete;
      }
    if (c.output_complete) {
      EXPECT_EQ(complete_outputs, 1) << t.run.out;
    } else {
      EXPECT_EQ(outputs, 0) << t.run.out;
      EXPECT_EQ(after.at("a.bin"), before.at("a.bin"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Interrupt,
    // An output in "Cod" is born without a name ("Cod/#" and its inode
    // number); 0.txt's output is the first such file, a.bin's the second.
    ::testing::Values(Case{"plain_second_write", {}, "write", "Cod/#", 3, false},
                      Case{"plain_last_read", {}, "read", "a.bin>", 3, false},
                      Case{"plain_lock", {}, "fcntl", "a.bin>, F_OFD_SETLK", 1, false},
                      // Right after the output is made (unnamed, it is not locked).
                      Case{"plain_output_status", {}, "newfstatat", "Cod/#", 2, false},
                      Case{"plain_mode", {}, "fchmod", "Cod/#", 2, false},
                      // Complete, and its interrupt slot cleared: it gets its name
                      // and stays. (In a "Cod" the run made, the link replaces nothing.)
                      Case{"plain_link", {}, "linkat", "\"a.bin\"", 1, true},
                      Case{"m_sync", {"/m"}, "fsync", "Cod/#", 2, false},
                      // From the naming in "Cod" on, a signal waits for the end of
                      // the file's removal steps: the input's name moved aside and
                      // removed, its bytes wiped once it has no name.
                      Case{"m_link", {"/m"}, "linkat", "\"a.bin\"", 1, true},
                      Case{"m_delete", {"/m"}, "renameat2", "\"a.bin\"", 1, true},
                      Case{"m_wipe", {"/m"}, "pwrite64", ">(deleted), \"\\0\\0\\0\\0", 2, true},
                      // With /o the output is born without a name beside the input
                      // ("#" and its inode number); 0.txt's is the first.
                      Case{"o_first_write", {"/o"}, "write", "/#", 2, false},
                      Case{"o_sync", {"/o"}, "fsync", "/#", 2, false},
                      // Complete and synced: linked under a temporary name, it
                      // takes the input's name in one exchange, and the input's
                      // last name (the temporary one) goes before its wipe.
                      Case{"o_link", {"/o"}, "linkat", "a.bin_", 1, true},
                      Case{"o_exchange", {"/o"}, "renameat2", "RENAME_EXCHANGE", 2, true},
                      Case{"o_old_name_removed", {"/o"}, "unlinkat", "a.bin_", 1, true},
                      Case{"m_o_delete", {"/m", "/o"}, "unlinkat", "a.bin_", 1, true},
                      Case{"m_o_rename", {"/m", "/o"}, "renameat2", "a.bin", 1, true},
                      // Renamed into "Cod", though "Cod" is not yet synced (the
                      // first file's "Cod" was synced with its parent, together).
                      Case{"m_directory_sync", {"/m"}, "fsync", "/Cod>", 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal whose default is to end the process: its name for the report.
struct Ending {
  std::string name;
  int number;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

std::vector<Ending> ending_signals() {
  std::vector<Ending> v = {{"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
                           {"SIGTERM", SIGTERM}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
                           {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
                           {"SIGXCPU", SIGXCPU}, {"SIGPOLL", SIGPOLL},     {"SIGSTKFLT", SIGSTKFLT},
                           {"SIGPWR", SIGPWR}};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    v.push_back({"SIGRTMIN_" + std::to_string(sig - SIGRTMIN), sig});
  return v;
}

class EndingSignal : public ::testing::TestWithParam<Ending> {};

// Sent at the second write of the output of one large file, with /o (whose
// output has a name beside the input) and without: nothing of the output is
// left, the input is intact, and the process ended by that very signal.
TEST_P(EndingSignal, RemovesThePartialOutputAndEndsByIt) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  // SIGQUIT and SIGXCPU dump core by default; a core file is no output either.
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  const rlimit no_core{0, core.rlim_max};
  setrlimit(RLIMIT_CORE, &no_core);
  const Ending& sig = GetParam();
  for (const std::vector<std::string>& switches : {std::vector<std::string>{"/o"}, {}}) {
    SCOPED_TRACE(switches.empty() ? "plain" : "/o");
    const std::vector<std::string> args = with(switches, {"a.bin"});
    ScratchDir dir;
    write_file(dir / "a.bin", big_content(2600000, 1));
    const Snapshot before = snapshot(dir.path());
    // The output's writes are those into the directory that do not go to the input.
    int when = 0;
    {
      std::map<std::string, int> seen;
      int output_writes = 0;
      for (const TracedCall& c : run_traced(args, dir.path(), traced).calls) {
        const int n = ++seen[c.name];
        if (c.name == "write" && c.line.find(dir.path().string()) != std::string::npos &&
            c.line.find("a.bin>") == std::string::npos && ++output_writes == 2)
          when = n;
      }
      fs::remove_all(dir / "Cod");
      write_file(dir / "a.bin", before.at("a.bin"));
    }
    ASSERT_GT(when, 0);
    const TracedRun t =
        run_traced(args, dir.path(), traced, {"write", when, "", std::to_string(sig.number)});
    EXPECT_EQ(t.run.signal, sig.number) << t.run.out;
    EXPECT_EQ(snapshot(dir.path()), before) << "the input intact, nothing else left";
  }
  setrlimit(RLIMIT_CORE, &core);
}

INSTANTIATE_TEST_SUITE_P(Runs, EndingSignal, ::testing::ValuesIn(ending_signals()),
                         [](const auto& info) { return info.param.name; });

// A SIGINT the program inherited ignored (a background job of a script, which
// no Ctrl-C at the terminal is meant for) stays ignored: the run goes on to
// its end. Sent at the naming of the output, with SIGINT inherited ignored and
// at its default; strace's log shows that it came both times.
TEST(IgnoredAtTheStart, ASignalIgnoredWhenTheRunBeganStaysIgnored) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGINT inherited ignored" : "SIGINT at its default");
    ScratchDir dir;
    ScratchDir logdir;
    const std::string content = "converted whatever the terminal sends";
    write_file(dir / "0.txt", content);
    const std::string log = (logdir / "strace.log").string();
    std::vector<std::string> words = {"-f",          "-qq",
                                      "-o",          log,
                                      "-e",          "trace=linkat",
                                      "-e",          "inject=linkat:signal=SIGINT:when=1",
                                      "-E",          "ASAN_OPTIONS=detect_leaks=0",
                                      CORVOS2_BINARY};
    for (const std::string& a : with({}, {"0.txt"})) words.push_back(a);
    StartConditions start;
    if (ignored) start.ignored = {SIGINT};
    const RunResult r = run_program("/usr/bin/strace", start, words, dir.path());
    const std::string calls = read_file(log);
    ASSERT_NE(calls.find("linkat("), std::string::npos) << "the output was not named: " << calls;
    EXPECT_NE(calls.find("--- SIGINT "), std::string::npos) << calls;
    if (ignored) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_NE(r.out.find("ENCODE   : '0.txt' - OK\n"), std::string::npos) << r.out;
      EXPECT_EQ(read_file(dir / "Cod" / "0.txt"), enc(content, password));
    } else {
      EXPECT_EQ(r.signal, SIGINT) << r.out;
    }
  }
}

// SIGKILL cannot be caught: whatever it interrupts, each input is intact or
// has a complete output. Kill points are drawn with a fixed seed from every
// file operation of a run over many files, one switch set a test.
struct KillSwitches {
  const char* name;
  std::vector<std::string> switches;
  std::uint32_t seed;
};

void PrintTo(const KillSwitches& k, std::ostream* os) { *os << k.name; }

class KillPoints : public ::testing::TestWithParam<KillSwitches> {};

TEST_P(KillPoints, SigkillAnywhereKeepsTheData) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i) inputs.push_back("f" + std::to_string(i) + ".dat");
  auto make = [&](const fs::path& d) {
    for (int i = 0; i < 8; ++i)
      write_file(d / inputs[i], big_content(i == 3 ? 1500000 : 100 + i * 3000, i));
  };
  const KillSwitches& k = GetParam();
  std::mt19937 rng(k.seed);
  int kills = 0;
  const std::vector<std::string> args = with(k.switches, {"f*.dat"});
  const bool replace = k.switches.back() == "/o";
  std::vector<std::pair<std::string, int>> points;
  {
    ScratchDir dir;
    make(dir.path());
    std::map<std::string, int> seen;
    for (const TracedCall& c : run_traced(args, dir.path(), traced).calls) {
      const int when = ++seen[c.name];
      if (c.line.find(dir.path().string()) != std::string::npos ||
          c.line.find("(\"") != std::string::npos)
        points.emplace_back(c.name, when);
    }
  }
  // A run over eight files makes far more file operations than this; fewer
  // means the trace no longer sees them, and the sweep would prove nothing.
  ASSERT_GT(points.size(), 20u);
  std::shuffle(points.begin(), points.end(), rng);
  points.resize(std::min<std::size_t>(points.size(), 100));
  for (const auto& [name, when] : points) {
    SCOPED_TRACE(std::string(k.name) + " SIGKILL at " + name + " #" + std::to_string(when));
    ScratchDir dir;
    make(dir.path());
    const Snapshot before = snapshot(dir.path());
    const TracedRun t = run_traced(args, dir.path(), traced, {name, when, "", "SIGKILL"});
    ASSERT_EQ(t.run.signal, SIGKILL) << t.run.out;
    ++kills;
    EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << t.run.out;
  }
  std::printf("%d kill points\n", kills);
}

INSTANTIATE_TEST_SUITE_P(Runs, KillPoints,
                         ::testing::Values(KillSwitches{"m", {"/m"}, 20261222},
                                           KillSwitches{"o", {"/o"}, 20261223},
                                           KillSwitches{"m_o", {"/m", "/o"}, 20261224}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
