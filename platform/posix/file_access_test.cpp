/*
 * Checks that a new output ends with the access its input has: the ACL, the permission bits and
 * the user attributes. SetUp puts an ACL and an attribute on "in"; give() reads them back and
 * applies them to a fresh output. The tests about bits alone call give_access directly with an
 * input status filled in by hand. In both ways the output's status is taken just before
 * give_access, which compares the wanted owner, group and bits with it.
 */
#include "platform/file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/directory.h"
#include "tests/support/acl_bytes.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string denies_its_group = acl_denying_its_group(65534);

Fd open_path(const fs::path& p, int flags) { return Fd(open(p.c_str(), flags | O_CLOEXEC, 0600)); }

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "in", "secret");
    if (!set_attribute(dir / "in", "system.posix_acl_access", denies_its_group))
      GTEST_SKIP() << "the scratch folder's file system keeps no ACLs: " << std::strerror(errno);
    if (!set_attribute(dir / "in", "user.origin", "mail"))
      GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  }

  // What give_access makes of the fresh file `out` for the input "in".
  AccessGiven give(const fs::path& out) {
    Fd in = open_path(dir / "in", O_RDONLY);
    Fd o = open_path(out, O_WRONLY | O_CREAT | O_EXCL);
    const Result<FileStatus> st = status_of_open_file(in);
    // Setup that fails answers mode_failed, which no test expects, so it shows as a failure.
    if (!in || !o || !st) return AccessGiven::mode_failed;
    const Result<FileStatus> made = status_of_open_file(o);
    const Result<Directory> folder = open_directory(out.parent_path().string());
    if (!made || !folder) return AccessGiven::mode_failed;
    return give_access({o, *made, folder_gives_access_list(*folder)}, *st, access_of_open_file(in),
                       false);
  }

  ScratchDir dir;
};

TEST_F(FileAccessTest, AclBitsAndUserAttributesEndAsTheInputs) {
  ASSERT_EQ(perms_of(dir / "in"), 0640u) << "the group bits are the ACL's mask";
  ASSERT_EQ(give(dir / "out"), AccessGiven::given);
  // Compared byte for byte: the chmod that follows the ACL writes its mask again from 0640 and
  // must leave it as it was.
  EXPECT_EQ(attribute_of(dir / "out", "system.posix_acl_access"),
            attribute_of(dir / "in", "system.posix_acl_access"));
  EXPECT_EQ(perms_of(dir / "out"), 0640u);
  EXPECT_EQ(attribute_of(dir / "out", "user.origin"), "mail");
}

// A folder whose default ACL lets a named user read whatever is made in it:
// an output made there from an input without an ACL must not let him in.
TEST_F(FileAccessTest, AclInheritedFromTheFolderGoesWhenTheInputHasNone) {
  const fs::path folder = dir / "shared";
  fs::create_directory(folder);
  // Each entry is a tag, permission bits (4 read, 2 write, 1 execute) and an id. An output made
  // with 0600 inherits this list with its mask cut to 0; setting 0640 would raise the mask to 4
  // and let user 65534 read, so the list must go first.
  const std::string lets_in = acl_bytes({{acl_user_obj, 7, no_id},
                                         {acl_user, 4, 65534},
                                         {acl_group_obj, 0, no_id},
                                         {acl_mask, 4, no_id},
                                         {acl_other, 0, no_id}});
  ASSERT_TRUE(set_attribute(folder, "system.posix_acl_default", lets_in));
  ASSERT_EQ(removexattr((dir / "in").c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(chmod((dir / "in").c_str(), 0640), 0);
  ASSERT_EQ(give(folder / "out"), AccessGiven::given);
  errno = 0;
  EXPECT_LT(getxattr((folder / "out").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(perms_of(folder / "out"), 0640u);
}

TEST_F(FileAccessTest, UnknownAclLeavesOnlyTheOwnersBits) {
  Fd o = open_path(dir / "out", O_WRONLY | O_CREAT | O_EXCL);
  FileStatus input;
  input.permissions = 0644;
  input.owner = getuid();
  input.group = getgid();
  const Result<FileStatus> made = status_of_open_file(o);
  ASSERT_TRUE(made);
  // A default FileAccess stands for an ACL that could not be read. give_access then keeps the
  // owner's bits only: 0644 & 0700 is 0600, and the answer is still "given".
  ASSERT_EQ(give_access({o, *made}, input, FileAccess{}, false), AccessGiven::given);
  EXPECT_EQ(perms_of(dir / "out"), 0600u);
}

// Bits the output was not made with (a umask took them) are set; an output
// made with the input's bits keeps them.
TEST_F(FileAccessTest, BitsTheOutputWasNotMadeWithAreSet) {
  FileStatus input;
  input.permissions = 0664;
  input.owner = getuid();
  input.group = getgid();
  // Known and empty: the input has no ACL, so the group bits stay, unlike in the test above.
  const FileAccess none{.known = true, .acl = {}, .attributes = {}};
  for (const unsigned made_with : {0600u, 0664u}) {
    const fs::path out = dir / ("out" + std::to_string(made_with));
    Fd o = Fd(open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // The umask does not cut fchmod's bits as it does open's. For 0600 give_access has to set
    // 0664; for 0664 it finds the bits equal and returns without a chmod.
    ASSERT_EQ(fchmod(o.get(), made_with), 0);
    Result<FileStatus> made = status_of_open_file(o);
    ASSERT_TRUE(made);
    ASSERT_EQ(give_access({o, *made, false}, input, none, false), AccessGiven::given);
    EXPECT_EQ(perms_of(out), 0664u) << std::oct << made_with;
  }
}

// Only a folder with a default ACL gives the files made in it one.
TEST_F(FileAccessTest, FolderGivesAnAccessListOnlyWithADefaultAcl) {
  fs::create_directory(dir / "plain");
  fs::create_directory(dir / "shared");
  // No named user or group is in this list: having a default ACL at all is what counts. It is set
  // before the folder is asked about, since the handle keeps its first answer.
  ASSERT_TRUE(set_attribute(
      dir / "shared", "system.posix_acl_default",
      acl_bytes({{acl_user_obj, 7, no_id}, {acl_group_obj, 0, no_id}, {acl_other, 0, no_id}})));
  const Result<Directory> plain = open_directory((dir / "plain").string());
  const Result<Directory> shared = open_directory((dir / "shared").string());
  ASSERT_TRUE(plain && shared);
  EXPECT_FALSE(folder_gives_access_list(*plain));
  EXPECT_TRUE(folder_gives_access_list(*shared));
}

}  // namespace
}  // namespace platform
