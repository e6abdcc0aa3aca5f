// Runs on small file systems that are full or read-only (a tmpfs each, where
// this machine lets a test mount one).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string alpha = "alpha";

// The conversion's own writes fail on a disk that fills up under them.
TEST(FileSystemFaultsEndToEnd, FullDiskLeavesTheInputAlone) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  TmpfsMount cod(dir / "d/Cod", "size=64k");
  if (!cod.ok()) GTEST_SKIP() << cod.why_not();
  const std::string big = sample(200000);
  write_file(dir / "d/big", big);
  const auto r = run_corvos2({"/p", password, "/e", "/m", "d/big"}, dir.path());
  EXPECT_EQ(r.out, "ENCODE   : 'd/big' - ERROR\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "d/big"), big);
}

// A small output stays in the stream's buffer until it is written out after
// the last conversion write has succeeded: only that flush and sync meet the
// full disk, and the input must survive all the same.
TEST(FileSystemFaultsEndToEnd, FullDiskMetOnlyByTheFinalFlush) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  TmpfsMount cod(dir / "d/Cod", "size=64k");
  if (!cod.ok()) GTEST_SKIP() << cod.why_not();
  try {
    write_file(dir / "d/Cod/filler", std::string(1 << 20, 'f'));
  } catch (const std::exception&) {
    // Expected: the file system is now full.
  }
  const std::string small = sample(1000);
  write_file(dir / "d/small", small);
  for (const char* mode : {"/m", "/e"}) {
    const auto r = run_corvos2({"/p", password, "/e", mode, "d/small"}, dir.path());
    EXPECT_EQ(r.out, "ENCODE   : 'd/small' - ERROR\n") << mode;
    EXPECT_EQ(read_file(dir / "d/small"), small) << mode;
  }
}

TEST(FileSystemFaultsEndToEnd, FullDiskWithOLeavesTheInputAlone) {
  ScratchDir dir;
  TmpfsMount small(dir / "t", "size=256k,mode=0755");
  if (!small.ok()) GTEST_SKIP() << small.why_not();
  const std::string big = sample(150000);
  write_file(dir / "t/big", big);
  const auto r = run_corvos2({"/p", password, "/e", "/o", "t/big"}, dir.path());
  EXPECT_EQ(r.out, "ENCODE   : 't/big' - ERROR\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "t/big"), big);
  EXPECT_EQ(listing(dir / "t"), "big") << "the incomplete output is removed";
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

}  // namespace
