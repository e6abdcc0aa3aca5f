/*
 * Checks for which file systems a shared sync reaches the disk and for which it stops in the
 * kernel. A table gives shared_sync_for its two inputs directly, so those rows need no mount. The
 * last test asks about handles of real folders, where the inputs come from fstatfs and, for FUSE,
 * from the mount table.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <string>

#include "platform/posix/shared_sync_kind.h"
#include "tests/support/ext4_mount.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace platform {
namespace {

using testing_support::ScratchDir;

// fuse_magic must equal the constant in the code under test, or the FUSE rows would get its early
// answer for other file systems.
constexpr long ext4_magic = 0xEF53, tmpfs_magic = 0x01021994, fuse_magic = 0x65735546;

struct KindCase {
  const char* name;
  long magic;
  const char* mount_type;
  SharedSync shared;
};

// GoogleTest finds this by the argument's type; without it a failing row would print as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const KindCase kind_cases[] = {
    {"ext4", ext4_magic, "", SharedSync::reaches_disk},
    {"tmpfs", tmpfs_magic, "", SharedSync::reaches_disk},
    {"virtiofs", fuse_magic, "virtiofs", SharedSync::reaches_disk},
    {"sshfs", fuse_magic, "fuse.sshfs", SharedSync::stops_in_the_kernel},
    {"fuse2fs", fuse_magic, "fuse.fuse2fs", SharedSync::stops_in_the_kernel},
    {"ntfs-3g", fuse_magic, "fuseblk", SharedSync::stops_in_the_kernel},
    {"FUSE not in the mount table", fuse_magic, "", SharedSync::stops_in_the_kernel},
};

class SharedSyncKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(SharedSyncKind, ByStatfsTypeAndMountType) {
  const KindCase& c = GetParam();
  EXPECT_EQ(shared_sync_for(c.magic, c.mount_type), c.shared);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedSyncKind, ::testing::ValuesIn(kind_cases),
                         testing_support::RowName());

// The real thing: the scratch folder's file system (no FUSE) is synced whole;
// an ext4 served by fuse2fs is not, though the same ext4 through a loop device
// is.
TEST(SharedSyncOf, RealFileSystems) {
  ScratchDir dir;
  struct statfs fs;
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  const Result<Directory> scratch = open_directory(dir.path().string());
  ASSERT_TRUE(scratch);
  // On a FUSE scratch folder the answer depends on the mount type, so nothing is expected there.
  if (static_cast<long>(fs.f_type) != fuse_magic) {
    EXPECT_EQ(shared_sync_of(*scratch), SharedSync::reaches_disk);
  }
  for (const auto through :
       {testing_support::Ext4Through::loop_device, testing_support::Ext4Through::fuse}) {
    const bool fuse = through == testing_support::Ext4Through::fuse;
    SCOPED_TRACE(fuse ? "fuse2fs" : "loop device");
    const std::string tag = fuse ? "fuse" : "loop";
    testing_support::Ext4Mount mount(dir / (tag + ".img"), dir / tag, 16, "", through);
    // A mount that cannot be made here skips only its own round: the loop goes on to the other
    // way.
    if (!mount.ok()) {
      std::cout << "skipped: " << mount.why_not() << "\n";
      continue;
    }
    // Opened after the mount: a handle taken earlier would hold the folder underneath it.
    const Result<Directory> mounted = open_directory((dir / tag).string());
    ASSERT_TRUE(mounted);
    EXPECT_EQ(shared_sync_of(*mounted),
              fuse ? SharedSync::stops_in_the_kernel : SharedSync::reaches_disk);
  }
}

}  // namespace
}  // namespace platform
