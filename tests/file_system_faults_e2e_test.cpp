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
