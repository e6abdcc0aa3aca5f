// The real binary on inputs that keep people out: by their group, by an ACL.
// Its outputs, in "Cod" and with /o, must let in nobody the input kept out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/acl_bytes.h"
#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/other_user.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs_mount.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct stat status_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::vector<std::string> encode(bool replace, const std::string& name) {
  std::vector<std::string> args = {"/p", password, "/e"};
  if (replace) args.push_back("/o");
  args.push_back(name);
  return args;
}

// Where the output of `name` is: in "Cod", or in its place with /o.
fs::path output_of(const fs::path& folder, const std::string& name, bool replace) {
  return replace ? folder / name : folder / "Cod" / name;
}

struct GroupCase {
  const char* name;
  bool replace;  // /o
  bool member;   // the user is in the input's group
  gid_t output_group;
  unsigned output_bits;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupKept : public ::testing::TestWithParam<GroupCase> {};

// An ordinary user's pay.txt, mode 0640, of a group the user is in (or, set
// by root, one the user is not in): no other group may read its output.
TEST_P(GroupKept, InputsGroupOrNoGroupBits) {
  if (const std::string why = other_user_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const GroupCase& c = GetParam();
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path w = dir / "w";
  fs::create_directory(w);
  ASSERT_EQ(chown(w.c_str(), other_uid, other_gid), 0);
  write_file(w / "pay.txt", "salaries\n");
  ASSERT_EQ(chown((w / "pay.txt").c_str(), other_uid, c.member ? other_member_gid : foreign_gid),
            0);
  ASSERT_EQ(chmod((w / "pay.txt").c_str(), 0640), 0);

  const RunResult r = run_corvos2_as_other_user(encode(c.replace, "pay.txt"), w);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  const struct stat st = status_of(output_of(w, "pay.txt", c.replace));
  EXPECT_EQ(st.st_uid, other_uid);
  EXPECT_EQ(st.st_gid, c.output_group);
  EXPECT_EQ(st.st_mode & 07777, c.output_bits);
}

INSTANTIATE_TEST_SUITE_P(
    AccessEndToEnd, GroupKept,
    ::testing::Values(GroupCase{"Member", false, true, other_member_gid, 0640},
                      GroupCase{"MemberReplacing", true, true, other_member_gid, 0640},
                      GroupCase{"NotMember", false, false, other_gid, 0600},
                      GroupCase{"NotMemberReplacing", true, false, other_gid, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

// An input whose ACL keeps its owning group out but lets a named user read,
// with a user attribute.
std::string give_acl(const fs::path& p) {
  if (!set_attribute(p, "system.posix_acl_access", acl_denying_its_group(other_uid)))
    return std::string("the scratch folder's file system keeps no ACLs: ") + std::strerror(errno);
  if (!set_attribute(p, "user.origin", "payroll"))
    return "the scratch folder's file system keeps no user attributes";
  return "";
}

class AclKept : public ::testing::TestWithParam<bool> {};

TEST_P(AclKept, InputsAclBitsAndUserAttributes) {
  const bool replace = GetParam();
  ScratchDir dir;
  write_file(dir / "x", "salaries\n");
  if (const std::string why = give_acl(dir / "x"); !why.empty()) GTEST_SKIP() << why;
  const std::string acl = attribute_of(dir / "x", "system.posix_acl_access");
  ASSERT_FALSE(acl.empty());

  const RunResult r = run_corvos2(encode(replace, "x"), dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const fs::path out = output_of(dir.path(), "x", replace);
  EXPECT_EQ(attribute_of(out, "system.posix_acl_access"), acl);
  EXPECT_EQ(status_of(out).st_mode & 07777, 0640u);
  EXPECT_EQ(attribute_of(out, "user.origin"), "payroll");
}

INSTANTIATE_TEST_SUITE_P(AccessEndToEnd, AclKept, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Replacing" : "InCod"; });

// A "Cod" on a file system without ACLs: the ACL cannot go along, so only the
// owner may reach that output; an input without an ACL keeps its bits.
TEST(AccessEndToEnd, AclThatCannotGoAlongLeavesOnlyTheOwnersBits) {
  ScratchDir dir;
  write_file(dir / "x", "salaries\n");
  write_file(dir / "y", "menu\n");
  ASSERT_EQ(chmod((dir / "y").c_str(), 0644), 0);
  if (const std::string why = give_acl(dir / "x"); !why.empty()) GTEST_SKIP() << why;
  TmpfsMount cod(dir / "Cod", "mode=0755", "ramfs");
  if (!cod.ok()) GTEST_SKIP() << cod.why_not();
  if (set_attribute(dir / "Cod", "user.probe", "1"))
    GTEST_SKIP() << "this kernel's ramfs keeps extended attributes";

  const RunResult r = run_corvos2({"/p", password, "/e", "x", "y"}, dir.path());
  EXPECT_EQ(r.out, "ENCODE   : 'x' - OK\nENCODE   : 'y' - OK\n");
  EXPECT_EQ(status_of(dir / "Cod/x").st_mode & 07777, 0600u);
  EXPECT_EQ(status_of(dir / "Cod/y").st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace testing_support
