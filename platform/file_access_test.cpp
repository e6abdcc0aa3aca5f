/*
 * Checks give_access on real files: ACLs and attributes are put on an input through the raw
 * extended-attribute calls, and what the output ended with is read back. The fixture prepares one
 * input with both and skips the test where the file system refuses either. Its helper reads status
 * and access from the same open input and applies them to a newly created output. The last test
 * passes a hand-made status with unknown access instead.
 */
#include "platform/file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::perms_of;
using testing_support::ScratchDir;
using testing_support::write_file;

// An ACL in the kernel's extended-attribute form: a version word, then
// entries (tag, permissions, id) sorted by tag and id.
struct AclEntry {
  // Two, two and four bytes, 8 an entry; perm adds 4 for read, 2 for write and 1 for execute.
  std::uint16_t tag, perm;
  std::uint32_t id;
};
// The kernel wants entries in rising tag order and acl_bytes does not sort, so the lists below are
// written in this order.
constexpr std::uint16_t user_obj = 0x01, named_user = 0x02, group_obj = 0x04, mask = 0x10,
                        other = 0x20;
constexpr std::uint32_t no_id = 0xffffffff;

std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string s;
  // Appends the low n bytes of v, lowest first, whatever the host's byte order: put(2, 4) gives 02
  // 00 00 00.
  auto put = [&s](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return s;
}

// Owner rw, group none, a named user allowed to read.
const std::string denies_its_group = acl_bytes({{user_obj, 6, no_id},
                                                {named_user, 4, 65534},
                                                {group_obj, 0, no_id},
                                                {mask, 4, no_id},
                                                {other, 0, no_id}});

std::string xattr_of(const fs::path& p, const char* name) {
  char buf[4096];
  const ssize_t n = getxattr(p.c_str(), name, buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
}

// The mode counts only when flags hold O_CREAT: a new output starts without group or other bits.
Fd open_path(const fs::path& p, int flags) { return Fd(open(p.c_str(), flags | O_CLOEXEC, 0600)); }

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "in", "secret");
    // Storing the ACL also rewrites the mode: owner 6, mask 4 and other 0 make 0640.
    if (setxattr((dir / "in").c_str(), "system.posix_acl_access", denies_its_group.data(),
                 denies_its_group.size(), 0) != 0)
      GTEST_SKIP() << "the scratch folder's file system keeps no ACLs: " << std::strerror(errno);
    if (setxattr((dir / "in").c_str(), "user.origin", "mail", 4, 0) != 0)
      GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  }

  // What give_access makes of the fresh file `out` for the input "in".
  AccessGiven give(const fs::path& out) {
    Fd in = open_path(dir / "in", O_RDONLY);
    Fd o = open_path(out, O_WRONLY | O_CREAT | O_EXCL);
    const std::optional<FileStatus> st = status_of_open_file(in);
    // A failed open or status answers mode_failed too, so that a caller expecting given fails.
    if (!in || !o || !st) return AccessGiven::mode_failed;
    return give_access(o, *st, access_of_open_file(in), false);
  }

  ScratchDir dir;
};

TEST_F(FileAccessTest, AclBitsAndUserAttributesEndAsTheInputs) {
  ASSERT_EQ(perms_of(dir / "in"), 0640u) << "the group bits are the ACL's mask";
  ASSERT_EQ(give(dir / "out"), AccessGiven::given);
  EXPECT_EQ(xattr_of(dir / "out", "system.posix_acl_access"),
            xattr_of(dir / "in", "system.posix_acl_access"));
  EXPECT_EQ(perms_of(dir / "out"), 0640u);
  EXPECT_EQ(xattr_of(dir / "out", "user.origin"), "mail");
}

// A folder whose default ACL lets a named user read whatever is made in it:
// an output made there from an input without an ACL must not let him in.
TEST_F(FileAccessTest, AclInheritedFromTheFolderGoesWhenTheInputHasNone) {
  const fs::path folder = dir / "shared";
  fs::create_directory(folder);
  // A file created here with mode 0600 takes this list with its mask cut to 0, which shuts the
  // named user out for the moment. Setting the bits to 0640 with the list still in place would
  // raise the mask to 4 and let him read, so the list itself has to go.
  const std::string lets_in = acl_bytes({{user_obj, 7, no_id},
                                         {named_user, 4, 65534},
                                         {group_obj, 0, no_id},
                                         {mask, 4, no_id},
                                         {other, 0, no_id}});
  ASSERT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", lets_in.data(), lets_in.size(), 0),
            0);
  ASSERT_EQ(removexattr((dir / "in").c_str(), "system.posix_acl_access"), 0);
  // Set afresh, so that the expected 0640 does not rest on bits left over from the ACL's mask.
  ASSERT_EQ(chmod((dir / "in").c_str(), 0640), 0);
  ASSERT_EQ(give(folder / "out"), AccessGiven::given);
  // ENODATA says the attribute is absent, where a file system without ACLs would give another
  // error.
  errno = 0;
  EXPECT_LT(getxattr((folder / "out").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(perms_of(folder / "out"), 0640u);
}

TEST_F(FileAccessTest, UnknownAclLeavesOnlyTheOwnersBits) {
  Fd o = open_path(dir / "out", O_WRONLY | O_CREAT | O_EXCL);
  // A default FileAccess has known == false, so 0644 must shrink to 0600.
  FileStatus input;
  input.permissions = 0644;
  input.owner = getuid();
  input.group = getgid();
  ASSERT_EQ(give_access(o, input, FileAccess{}, false), AccessGiven::given);
  EXPECT_EQ(perms_of(dir / "out"), 0600u);
}

}  // namespace
}  // namespace platform
