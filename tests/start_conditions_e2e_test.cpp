// Runs started as a careless caller or a starved machine starts them: with
// standard descriptors closed, and with little address space (RLIMIT_AS, what
// `ulimit -v` sets). No file of the run may receive the report, and no run may
// end by an abort or a message on standard error: each input is intact or
// properly converted, whatever the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "sunfish";
const std::string content = "What the run converts, and nothing of what it reports.\n";

struct Closed {
  const char* name;
  std::vector<int> closed;
  std::vector<std::string> args;  // after "/p", password
  std::string input;              // converted by the run
  std::string output;             // where its encoding must be, the input then gone
};

void PrintTo(const Closed& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptors : public ::testing::TestWithParam<Closed> {};

TEST_P(ClosedDescriptors, NoFileOfTheRunTakesTheirPlace) {
  const Closed& c = GetParam();
  ScratchDir dir;
  fs::create_directories(dir / "a");
  write_file(dir / "a" / "notes.md", "no .txt here");
  fs::create_directories(dir / "b");
  write_file(dir / c.input, content);
  const Snapshot before = snapshot(dir.path());
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult r =
      run_corvos2_started({.closed = c.closed, .address_space = 0}, args, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  Snapshot expected = before;
  expected.erase(c.input);
  expected[c.output] = enc(content, password);
  EXPECT_EQ(snapshot(dir.path()), expected) << "the report went into no file";
}

INSTANTIATE_TEST_SUITE_P(Runs, ClosedDescriptors,
                         ::testing::Values(
                             // The mask that matches nothing is reported before the file is opened.
                             Closed{
                                 "stdout", {1}, {"/e", "/m", "a/*.txt", "b/y"}, "b/y", "b/Cod/y"},
                             Closed{"stdin_and_stdout", {0, 1}, {"/e", "/m", "f"}, "f", "Cod/f"},
                             Closed{"all_three_replacing", {0, 1, 2}, {"/e", "/o", "f"}, "f", "f"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A password descriptor that was closed at the start is still "not open",
// though the null device holds its number by then.
TEST(ClosedDescriptors, APasswordDescriptorClosedAtTheStartIsNotOpen) {
  ScratchDir dir;
  write_file(dir / "f", content);
  const RunResult r =
      run_corvos2_started({.closed = {0}, .address_space = 0}, {"/p", "-0", "/e", "f"}, dir.path());
  EXPECT_EQ(r.out, "Password descriptor 0 is not open\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(dir / "f"), content);
  EXPECT_FALSE(fs::exists(dir / "Cod"));
}

std::string limit_skip_reason() {
#if defined(CORVOS2_ADDRESS_SANITIZER)
  return "AddressSanitizer reserves terabytes of address space: no run starts under RLIMIT_AS";
#elif defined(CORVOS2_EMULATOR)
  return "the program runs under " CORVOS2_EMULATOR ", whose own reservations RLIMIT_AS limits";
#else
  return "";
#endif
}

constexpr std::uint64_t kib = 1024;

// The least address space (in steps of 64 KiB) under which the binary starts
// and prints its banner (which needs no memory of its own); 0 when it does not within 64 MiB.
std::uint64_t lowest_start() {
  ScratchDir dir;
  for (std::uint64_t limit = 1024 * kib; limit <= 64 * 1024 * kib; limit += 64 * kib) {
    const RunResult r = run_corvos2_started({.closed = {}, .address_space = limit}, {}, dir.path());
    if (r.out.find("for HELP") != std::string::npos) return limit;
  }
  return 0;
}

const std::string memory_text =
    "Not enough memory for allocate file list.\n"
    " Try to decrease number of files, processing in one pass.\n";

class AddressSpaceLimit : public ::testing::TestWithParam<std::vector<std::string>> {};

// From the least address space it starts under to well past what the run
// needs, a large input (several chunks, a helper thread) and a small one.
TEST_P(AddressSpaceLimit, EveryInputIntactOrConverted) {
  if (const std::string why = limit_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string>& switches = GetParam();
  const bool replace = std::find(switches.begin(), switches.end(), "/o") != switches.end();
  std::string big(3 * 512 * 1024 + 4321, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4093);
  const std::vector<std::string> inputs = {"big", "small"};
  std::vector<std::string> args = {"/p", password, "/e"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), inputs.begin(), inputs.end());
  const std::map<std::string, std::string> encoded = {{"big", enc(big, password)},
                                                      {"small", enc("small", password)}};
  const std::uint64_t lowest = lowest_start();
  ASSERT_GT(lowest, 0u) << "the binary starts under no limit tried";
  for (std::uint64_t limit = lowest; limit <= lowest + 12 * 1024 * kib; limit += 128 * kib) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit / kib) + " KiB");
    ScratchDir dir;
    write_file(dir / "big", big);
    write_file(dir / "small", "small");
    const Snapshot before = snapshot(dir.path());
    const RunResult r =
        run_corvos2_started({.closed = {}, .address_space = limit}, args, dir.path());
    ASSERT_EQ(r.signal, 0) << r.out;
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    ASSERT_TRUE(r.out.empty() || r.out.back() == '\n') << "every line completed: " << r.out;
    if (r.exit_code == 1) {
      ASSERT_TRUE(r.out.ends_with(memory_text)) << r.out;
    }
    ASSERT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << r.out;
    // Nothing half-done is left: no temporary name, and an output in "Cod" is whole.
    for (const auto& [name, bytes] : snapshot(dir.path())) {
      const bool input = name == "big" || name == "small";
      ASSERT_TRUE(input || name == "Cod/big" || name == "Cod/small") << name << "\n" << r.out;
      if (!input) {
        ASSERT_EQ(bytes, encoded.at(name.substr(4))) << name;
      }
    }
  }
}

// With /c standard output is the converted stream: a run whose buffers do
// not fit leaves there at most a beginning of the converted bytes, and says
// why on standard error.
TEST(AddressSpaceLimitToStandardOutput, NoTextJoinsTheStream) {
  if (const std::string why = limit_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::string big(3 * 512 * 1024 + 4321, 'b');
  const std::string stream = enc(big, password) + enc("small", password);
  const std::uint64_t lowest = lowest_start();
  ASSERT_GT(lowest, 0u) << "the binary starts under no limit tried";
  int memory_reported = 0;
  for (std::uint64_t limit = lowest; limit <= lowest + 12 * 1024 * kib; limit += 128 * kib) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit / kib) + " KiB");
    ScratchDir dir;
    write_file(dir / "big", big);
    write_file(dir / "small", "small");
    const RunResult r =
        run_corvos2_started({.closed = {}, .address_space = limit},
                            {"/p", password, "/e", "/c", "big", "small"}, dir.path());
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    ASSERT_LE(r.out.size(), stream.size()) << r.err;
    ASSERT_TRUE(r.out == stream.substr(0, r.out.size())) << "text in the stream: " << r.err;
    if (r.exit_code == 0) {
      ASSERT_EQ(r.out, stream);
    }
    memory_reported += r.err.ends_with(memory_text);
  }
  EXPECT_GT(memory_reported, 0) << "no limit left the run without memory";
}

INSTANTIATE_TEST_SUITE_P(Runs, AddressSpaceLimit,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"/m"},
                                           std::vector<std::string>{"/o"},
                                           std::vector<std::string>{"/m", "/o"}),
                         [](const auto& info) {
                           std::string name = "plain";
                           for (const std::string& s : info.param)
                             name += (name == "plain" ? "" : "_") + s.substr(1);
                           return name == "plain" || info.param.empty() ? name : name.substr(5);
                         });

// Why no allocation of the binary can be made to fail here, or "".
std::string allocation_fault_skip_reason() {
#if defined(CORVOS2_ADDRESS_SANITIZER)
  return "AddressSanitizer's own operator new must serve the program";
#elif defined(CORVOS2_EMULATOR)
  return "a library preloaded into " CORVOS2_EMULATOR " would serve the emulator";
#else
  return "";
#endif
}

// A run of the binary with `args` in `cwd` whose allocation number `when`
// throws std::bad_alloc (tests/support/faults/); `fired` is false when the
// run made fewer allocations than that, which ends a sweep over them.
struct AllocationFailed {
  RunResult run;
  bool fired = false;
  std::string log;  // what the preloaded library logged
};

AllocationFailed run_failing_allocation(int when, const std::vector<std::string>& args,
                                        const fs::path& cwd) {
  ScratchDir logdir;
  std::vector<std::string> words = {
      "LD_PRELOAD=" CORVOS2_ALLOCATION_FAULT, "CORVOS2_FAULT_NEW_WHEN=" + std::to_string(when),
      "CORVOS2_FAULT_LOG=" + (logdir / "log").string(), CORVOS2_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  AllocationFailed failed{run_corvos2(words, cwd, "/usr/bin/env"), false, ""};
  failed.log = fs::exists(logdir / "log") ? read_file(logdir / "log") : "";
  failed.fired = failed.log.find("failed") != std::string::npos;
  return failed;
}

// Every allocation of a run failing in turn, as memory that runs out at that
// very moment (a preloaded operator new throws std::bad_alloc, tests/support/faults/):
// before the first file the run prints the memory text and ends with 1; in a
// file's steps that file fails and the run goes on.
class FailedAllocation : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FailedAllocation, EndsTheFileOrTheRunNeverTheData) {
  if (const std::string why = allocation_fault_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string>& switches = GetParam();
  const bool replace = std::find(switches.begin(), switches.end(), "/o") != switches.end();
  const std::string big(1536 * 1024 + 77, 'b');  // more than one chunk: the writer thread too
  const std::vector<std::string> inputs = {"big", "small"};
  const std::map<std::string, std::string> encoded = {{"big", enc(big, password)},
                                                      {"small", enc("small", password)}};
  int fired = 0, files_failed = 0;
  for (int when = 1;; ++when) {
    SCOPED_TRACE("allocation #" + std::to_string(when));
    ScratchDir dir;
    write_file(dir / "big", big);
    write_file(dir / "small", "small");
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> args = {"/p", password, "/e"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const AllocationFailed failed = run_failing_allocation(when, args, dir.path());
    const RunResult& r = failed.run;
    if (!failed.fired) {
      EXPECT_GT(when, 10) << "the run allocates: " << failed.log;
      break;
    }
    ++fired;
    ASSERT_EQ(r.signal, 0) << r.out;
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    ASSERT_TRUE(r.out.empty() || r.out.back() == '\n') << "every line completed: " << r.out;
    if (r.exit_code == 1) {
      ASSERT_EQ(r.out, memory_text) << "only before the first file";
    }
    files_failed +=
        r.exit_code == 0 && r.out.find("OK\n") != std::string::npos &&
        (r.out.find("ERROR") != std::string::npos || r.out.find("'big'") == std::string::npos ||
         r.out.find("'small'") == std::string::npos);
    ASSERT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << r.out;
    // A cut-short file leaves nothing beside the inputs: no temporary name,
    // not even one holding a complete output; only whole copies in "Cod".
    for (const auto& [name, bytes] : snapshot(dir.path())) {
      if (name == "big" || name == "small") continue;
      ASSERT_EQ(name.rfind("Cod/", 0), 0u) << name << "\n" << r.out;
      ASSERT_EQ(bytes, encoded.at(name.substr(4))) << name << "\n" << r.out;
    }
  }
  EXPECT_GT(fired, 0);
  EXPECT_GT(files_failed, 0) << "no allocation of a file's steps failed";
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedAllocation,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"/m"},
                                           std::vector<std::string>{"/o"}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("plain")
                                                     : info.param.front().substr(1);
                         });

// With /c standard output is the converted stream: an allocation failing
// anywhere leaves there only a beginning of the converted bytes, and what the
// run has to say about it goes to standard error.
TEST(FailedAllocationToStandardOutput, NoTextJoinsTheStream) {
  if (const std::string why = allocation_fault_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::string big(1536 * 1024 + 77, 'b');  // more than one chunk: the writer thread too
  const std::string stream = enc(big, password) + enc("small", password);
  int fired = 0, memory_reported = 0;
  for (int when = 1;; ++when) {
    SCOPED_TRACE("allocation #" + std::to_string(when));
    ScratchDir dir;
    write_file(dir / "big", big);
    write_file(dir / "small", "small");
    const AllocationFailed failed =
        run_failing_allocation(when, {"/p", password, "/e", "/c", "big", "small"}, dir.path());
    const RunResult& r = failed.run;
    if (!failed.fired) {
      EXPECT_GT(when, 10) << "the run allocates: " << failed.log;
      break;
    }
    ++fired;
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    // Before its command line is read the run cannot know that standard
    // output is a stream; those allocations all come before the first that
    // is reported on standard error.
    if (r.out == memory_text && r.err.empty()) {
      ASSERT_EQ(memory_reported, 0) << "the memory text in the stream once /c was read";
      continue;
    }
    ASSERT_LE(r.out.size(), stream.size()) << r.err;
    ASSERT_TRUE(r.out == stream.substr(0, r.out.size())) << "text in the stream: " << r.err;
    if (r.exit_code == 0) {
      ASSERT_EQ(r.out, stream);
    }
    memory_reported += r.err.ends_with(memory_text);
    ASSERT_EQ(snapshot(dir.path()).size(), 2u) << "nothing created beside the inputs";
  }
  EXPECT_GT(fired, 0);
  EXPECT_GT(memory_reported, 0) << "no allocation ended the run with its memory text";
}

}  // namespace
}  // namespace testing_support
