// Runs on small file systems that are full or read-only (a tmpfs each, where
// this machine lets a test mount one).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string alpha = "alpha";

// A conversion onto a file system that is or becomes full: the run reports
// the file's ERROR, and the input is left alone in every mode.
struct FullDisk {
  const char* name;
  const char* mount;         // the small tmpfs, below the scratch folder
  const char* options;       // its mount options
  bool open_folder = false;  // the scratch folder made 0755 first
  bool filled = false;       // filled up before the run
  const char* input;
  std::size_t size;
  std::vector<std::string> modes;  // one run each
  const char* left = nullptr;      // the tmpfs's listing after the run; null: not checked
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }

class FullDiskEndToEnd : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FullDiskEndToEnd, LeavesTheInputAlone) {
  const FullDisk& c = GetParam();
  ScratchDir dir;
  if (c.open_folder) fs::permissions(dir.path(), fs::perms(0755));
  TmpfsMount disk(dir / c.mount, c.options);
  if (!disk.ok()) GTEST_SKIP() << disk.why_not();
  if (c.filled) {
    try {
      write_file(dir / c.mount / "filler", std::string(1 << 20, 'f'));
    } catch (const std::exception&) {
      // Expected: the file system is now full.
    }
  }
  const std::string content = sample(c.size);
  write_file(dir / c.input, content);
  for (const std::string& mode : c.modes) {
    SCOPED_TRACE(mode);
    const auto r = run_corvos2({"/p", password, "/e", mode, c.input}, dir.path());
    EXPECT_EQ(r.out, "ENCODE   : '" + std::string(c.input) + "' - ERROR\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(dir / c.input), content);
    if (c.left) {
      EXPECT_EQ(listing(dir / c.mount), c.left) << "the incomplete output is removed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FullDiskEndToEnd,
    ::testing::Values(
        // The conversion's own writes fail on a disk that fills up under them.
        FullDisk{.name = "conversion_writes",
                 .mount = "d/Cod",
                 .options = "size=64k",
                 .open_folder = true,
                 .input = "d/big",
                 .size = 200000,
                 .modes = {"/m"}},
        // A small output stays in the stream's buffer until it is written out
        // after the last conversion write has succeeded: only that flush and
        // sync meet the full disk, and the input must survive all the same.
        FullDisk{.name = "only_the_final_flush",
                 .mount = "d/Cod",
                 .options = "size=64k",
                 .open_folder = true,
                 .filled = true,
                 .input = "d/small",
                 .size = 1000,
                 .modes = {"/m", "/e"}},
        // With /o the output is born beside the input, on the full disk itself.
        FullDisk{.name = "beside_the_input",
                 .mount = "t",
                 .options = "size=256k,mode=0755",
                 .input = "t/big",
                 .size = 150000,
                 .modes = {"/o"},
                 .left = "big"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system with room for every file one at a time, not for all at once:
// 30 inputs of 20,000 bytes (five pages each) on a tmpfs of 256 pages leave
// 106 free. A file of a batch that finds no room is tried again on its own
// once the files before it are committed, and each run ends as one that
// commits every file on its own (too few descriptors for a batch): with /m
// and /o every file is converted, in "Cod" those that fit.
TEST(FileSystemFaultsEndToEnd, NearlyFullConvertsWhatFitsOneAtATime) {
  const auto fixture = [](const fs::path& d) {
    for (int i = 0; i < 30; ++i)
      write_file(d / ("f" + std::to_string(10 + i)),
                 std::string(20000, static_cast<char>('a' + i)));
  };
  for (const char* mode : {"/e", "/m", "/o"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    TmpfsMount batched(dir / "batched", "size=1m,mode=0755");
    TmpfsMount alone(dir / "alone", "size=1m,mode=0755");
    if (!batched.ok()) GTEST_SKIP() << batched.why_not();
    ASSERT_TRUE(alone.ok()) << alone.why_not();
    fixture(dir / "batched");
    fixture(dir / "alone");
    const std::vector<std::string> args = {"/p", password, "/e", mode, "*"};
    const RunResult r = run_corvos2(args, dir / "batched");
    std::vector<std::string> one_at_a_time = {"--nofile=24:24", CORVOS2_BINARY};
    one_at_a_time.insert(one_at_a_time.end(), args.begin(), args.end());
    const RunResult expected = run_corvos2(one_at_a_time, dir / "alone", "/usr/bin/prlimit");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(temp_suffix_hidden(r.out, r.pid), temp_suffix_hidden(expected.out, expected.pid));
    EXPECT_TRUE(snapshot(dir / "batched") == snapshot(dir / "alone"))
        << listing(dir / "batched") << "\n"
        << listing(dir / "alone");
    if (std::string(mode) != "/e") {
      EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(expected.out.find("ENCODE   : 'f31' - ERROR\n"), std::string::npos)
          << "the fixture no longer fills the file system: " << expected.out;
    }
  }
}

// The same in batches large enough that the inputs each commit wiped are
// closed behind it, on a thread of their own, while the next batch converts
// (about 70 files a batch: a limit of 315 descriptors): 200 inputs of 20,000
// bytes (1,000 pages) on a tmpfs of 1,380 pages, room for the inputs, one
// batch's outputs and a little more. A wiped input's room is free only once
// it is closed, so files of the next batches find none now and then; each is
// tried again on its own, and a run that removes or replaces its inputs
// converts every file, as one that commits every file on its own.
TEST(FileSystemFaultsEndToEnd, NearlyFullWhileWipedInputsCloseBehind) {
  const auto fixture = [](const fs::path& d) {
    for (int i = 0; i < 200; ++i)
      write_file(d / ("f" + std::to_string(100 + i)),
                 std::string(20000, static_cast<char>('a' + i % 26)));
  };
  for (const char* mode : {"/m", "/o"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    TmpfsMount batched(dir / "batched", "size=5520k,mode=0755");
    TmpfsMount alone(dir / "alone", "size=5520k,mode=0755");
    if (!batched.ok()) GTEST_SKIP() << batched.why_not();
    ASSERT_TRUE(alone.ok()) << alone.why_not();
    fixture(dir / "batched");
    fixture(dir / "alone");
    const std::vector<std::string> args = {"/p", password, "/e", mode, "*"};
    std::vector<std::string> in_batches = {"--nofile=315:315", CORVOS2_BINARY};
    in_batches.insert(in_batches.end(), args.begin(), args.end());
    const RunResult r = run_corvos2(in_batches, dir / "batched", "/usr/bin/prlimit");
    std::vector<std::string> one_at_a_time = {"--nofile=24:24", CORVOS2_BINARY};
    one_at_a_time.insert(one_at_a_time.end(), args.begin(), args.end());
    const RunResult expected = run_corvos2(one_at_a_time, dir / "alone", "/usr/bin/prlimit");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(temp_suffix_hidden(r.out, r.pid), temp_suffix_hidden(expected.out, expected.pid));
    EXPECT_TRUE(snapshot(dir / "batched") == snapshot(dir / "alone"))
        << listing(dir / "batched") << "\n"
        << listing(dir / "alone");
  }
}

// A quota met by a file of a batch (the write of the third file's output
// fails with EDQUOT, once, while the second waits for its commit) is a want
// of room like a full device: the file is tried again on its own, and every
// file is converted.
TEST(FileSystemFaultsEndToEnd, QuotaMetInABatchIsTriedAgain) {
  const std::string why = strace_skip_reason();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  for (const char* f : {"a", "b", "c", "d"})
    write_file(dir / f, "the content of " + std::string(f));
  // The fourth of the run's own writes: the first file's output, the report
  // of it, the second and third files' outputs. A sanitizer's runtime writes
  // to pipes of its own too (to probe memory), so the run's writes are
  // counted in a run without the fault first: those to a file or to the
  // report.
  const std::vector<std::string> args = {"/p", password, "/e", "*"};
  const TracedRun dry = run_traced(args, dir.path(), {"write"});
  int when = 0;
  int seen = 0;
  while (seen < 4 && when < static_cast<int>(dry.calls.size())) {
    const std::string& line = dry.calls[when++].line;
    if (line.find("write(1<") != std::string::npos || line.find("</") != std::string::npos) ++seen;
  }
  ASSERT_EQ(seen, 4) << "the run made fewer than four writes of its own";
  std::filesystem::remove_all(dir / "Cod");
  const TracedRun r =
      run_traced(args, dir.path(), {"write"},
                 {.syscall = "write", .when = when, .error = "EDQUOT", .signal = ""});
  const auto refused = std::find_if(r.calls.begin(), r.calls.end(),
                                    [](const TracedCall& call) { return call.injected; });
  ASSERT_NE(refused, r.calls.end()) << "no write was refused";
  EXPECT_NE(refused->line.find("/Cod"), std::string::npos) << refused->line;
  EXPECT_EQ(refused->line.find("/Cod/b"), std::string::npos) << refused->line;
  EXPECT_EQ(r.run.out,
            "ENCODE   : 'a' - OK\n"
            "ENCODE   : 'b' - OK\n"
            "ENCODE   : 'c' - OK\n"
            "ENCODE   : 'd' - OK\n");
  for (const char* f : {"a", "b", "c", "d"})
    EXPECT_EQ(content_of(dir / "Cod" / f), enc("the content of " + std::string(f)));
}

TEST(FileSystemFaultsEndToEnd, CodThatCannotBeMade) {
  ScratchDir dir;
  TmpfsMount ro(dir / "ro", "size=64k,mode=0755");
  if (!ro.ok()) GTEST_SKIP() << ro.why_not();
  write_file(dir / "ro/a.txt", alpha);
  write_file(dir / "b.txt", alpha);
  if (!ro.make_read_only()) GTEST_SKIP() << "cannot make the tmpfs read-only";
  const auto r = run_corvos2({"/p", password, "/e", "/m", "ro/a.txt", "b.txt"}, dir.path());
  EXPECT_EQ(r.out,
            " - ERROR (can't open or create dir 'ro/Cod'\n"
            "ENCODE   : 'b.txt' - OK\n"
            "  CLEAN  : 'b.txt' - OK\n"
            "  DELETE : 'b.txt' - OK\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(listing(dir / "ro"), "a.txt");
}

// Where names cannot be exchanged (renameat2 answering EINVAL, as on file
// systems without RENAME_EXCHANGE), /o checks the input's name and renames
// the output over it: the temporary name is then gone, which the removal
// step finds, and the input is wiped and its name taken as with an exchange.
TEST(FileSystemFaultsEndToEnd, ReplacedWithoutAnExchange) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  write_file(dir / "a.txt", "the input");
  const TracedRun r =
      run_traced({"/p", password, "/e", "/o", "a.txt"}, dir.path(), {"renameat2", "renameat"},
                 {.syscall = "renameat2", .when = 1, .error = "EINVAL", .signal = ""});
  ASSERT_TRUE(std::any_of(r.calls.begin(), r.calls.end(), [](const TracedCall& c) {
    return c.injected;
  })) << "no exchange was refused";
  EXPECT_EQ(r.run.exit_code, 0) << r.run.out;
  EXPECT_EQ(r.run.out.find("ERROR"), std::string::npos) << r.run.out;
  EXPECT_EQ(read_file(dir / "a.txt"), enc("the input", password));
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++names;
  EXPECT_EQ(names, 1u) << "a temporary name was left";
}

}  // namespace
