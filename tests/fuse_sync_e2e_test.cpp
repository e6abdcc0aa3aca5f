// Where a shared sync does not reach the disk, it is never shared: on an ext4
// served by a FUSE server (fuse2fs) the kernel answers a syncfs without
// asking the server, so each output and folder gets its own fsync there (a
// new "Cod" with its parent, too); the same ext4 mounted through a loop device
// shares one syncfs per phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ext4_mount.h"
#include "tests/support/fault_injection.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct Syncs {
  int whole = 0;      // syncfs
  int each_file = 0;  // fsync of an output
};

Syncs syncs_of_a_run(const fs::path& folder) {
  for (int i = 0; i < 6; ++i)
    write_file(folder / ("f" + std::to_string(i)), std::string(3000, 'a' + i));
  const TracedRun t =
      run_traced({"/p", "abcd", "/e", "f*"}, folder, {"fsync", "syncfs"}, {}, false, {"-y"});
  EXPECT_EQ(t.run.exit_code, 0) << t.run.out;
  EXPECT_EQ(t.run.out.find("ERROR"), std::string::npos) << t.run.out;
  Syncs s;
  for (const TracedCall& c : t.calls) {
    if (c.line.find(") = 0") == std::string::npos) continue;
    if (c.name == "syncfs") ++s.whole;
    if (c.name == "fsync" && c.line.find("/Cod/") != std::string::npos) ++s.each_file;
  }
  return s;
}

TEST(SharedSyncByFileSystem, NeverSharedOnFuse) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  Ext4Mount fuse(dir / "fuse.img", dir / "fuse", 16, "", Ext4Through::fuse);
  if (!fuse.ok()) GTEST_SKIP() << fuse.why_not();
  const Syncs on_fuse = syncs_of_a_run(dir / "fuse");
  EXPECT_EQ(on_fuse.whole, 0) << "a syncfs on FUSE would sync nothing the server holds";
  EXPECT_EQ(on_fuse.each_file, 6) << "every output gets its own fsync";

  Ext4Mount loop(dir / "loop.img", dir / "loop", 16);
  if (!loop.ok()) GTEST_SKIP() << loop.why_not();
  const Syncs on_loop = syncs_of_a_run(dir / "loop");
  EXPECT_GT(on_loop.whole, 0) << "the batch of five after the first file shares a syncfs";
  EXPECT_EQ(on_loop.each_file, 1) << "only the run's first file, alone, has an fsync of its own";
}

}  // namespace
}  // namespace testing_support
