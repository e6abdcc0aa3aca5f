/*
 * Runs the name operations in scratch folders and checks the return value, errno and what is left
 * on disk. The unqualified calls to rename, remove, mkdir and chmod reach the functions of this
 * namespace, which hide the C library's of the same names. Failure cases also check that the files
 * involved kept their content or permissions.
 */
#include "platform/file_ops.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::perms_of;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(TempName, ProcessIdInBase32LowestDigitFirst) {
  EXPECT_EQ(temp_suffix(0, '0'), "00.000");
  EXPECT_EQ(temp_suffix(1, '0'), "01.000");
  // 33 is 1*32 + 1, so the two lowest digits are 1 and stand on either side of the dot.
  EXPECT_EQ(temp_suffix(33, 'a'), "a1.100");
  EXPECT_EQ(temp_suffix(74565, 'z'), "z5.q82");                   // 2*32^3 + 8*32^2 + 26*32 + 5
  EXPECT_EQ(temp_suffix(32 * 32 * 32 * 32 + 31, '0'), "0v.000");  // higher digits dropped
}

TEST(TempName, FirstChoiceThatDoesNotExist) {
  ScratchDir dir;
  const std::string base = (dir / "f_").string();
  const unsigned long pid = static_cast<unsigned long>(getpid());
  // mktemp overwrites the X's, also when it fails with EEXIST, so each round starts from a new
  // template.
  std::string t = base + "XXXXXX";
  ASSERT_EQ(mktemp(t), 0);
  // mktemp creates nothing: the name stays free until the test writes the file itself.
  EXPECT_EQ(t, base + temp_suffix(pid, '0'));

  write_file(base + temp_suffix(pid, '0'), "");
  fs::create_symlink("missing", base + temp_suffix(pid, 'a'));  // a dangling link exists too
  t = base + "XXXXXX";
  ASSERT_EQ(mktemp(t), 0);
  EXPECT_EQ(t, base + temp_suffix(pid, 'b'));

  // With 0 and a taken above, this fills the remaining choices, b to z, and all 27 exist.
  for (char c = 'b'; c <= 'z'; ++c) write_file(base + temp_suffix(pid, c), "");
  t = base + "XXXXXX";
  EXPECT_EQ(mktemp(t), -1);
  EXPECT_EQ(errno, EEXIST);

  // Five X's, six that are not at the end, and a string shorter than the suffix.
  for (const char* bad : {"f_XXXXX", "f_XXXXXXy", ""}) {
    std::string b = bad;
    EXPECT_EQ(mktemp(b), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(Rename, NeverReplacesAnExistingFile) {
  ScratchDir dir;
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  EXPECT_EQ(rename((dir / "a").c_str(), (dir / "b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(dir / "a"), "A");
  EXPECT_EQ(read_file(dir / "b"), "B");

  // Every separator is turned, those of the scratch folder too, so the call works only if the
  // whole path is converted.
  std::string to = (dir / "c").string();
  for (char& c : to)
    if (c == '/') c = '\\';
  ASSERT_EQ(rename((dir / "a").c_str(), to.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(read_file(dir / "c"), "A");
}

TEST(Remove, ReadOnlyFileIsRefusedAlsoForRoot) {
  ScratchDir dir;
  write_file(dir / "ro", "keep");
  // Unlinking asks for write permission on the folder, not on the file, so the refusal has to come
  // from the check of the owner's write bit.
  fs::permissions(dir / "ro", fs::perms(0444));
  EXPECT_EQ(remove((dir / "ro").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(dir / "ro"), "keep");

  write_file(dir / "rw", "");
  EXPECT_EQ(remove((dir / "rw").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "rw"));
  EXPECT_EQ(remove((dir / "rw").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Mkdir, ExistingDirectoryAnswersPermissionDenied) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "file", "");
  fs::create_symlink("sub", dir / "dirlink");
  fs::create_symlink("missing", dir / "dangling");
  // The link to a directory is followed when the existing name is judged and counts as a
  // directory; the dangling one leads nowhere and gives EEXIST. A missing parent keeps the
  // system's own ENOENT.
  const struct {
    const char* name;
    int rc, err;
  } cases[] = {
      {"new", 0, 0},        {"sub", -1, EACCES},      {"dirlink", -1, EACCES},
      {"file", -1, EEXIST}, {"dangling", -1, EEXIST}, {"nodir/new", -1, ENOENT},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(mkdir((dir / c.name).c_str()), c.rc) << c.name;
    if (c.rc != 0) {
      EXPECT_EQ(errno, c.err) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "new"));
}

TEST(Chmod, PermissionBitsOnlyAndNeverThroughALink) {
  ScratchDir dir;
  write_file(dir / "f", "");
  // 04755 & 0777 leaves 0755; the type bit 0x8000 is dropped the same way.
  ASSERT_EQ(chmod((dir / "f").c_str(), 0x8000 | 04755), 0);
  EXPECT_EQ(perms_of(dir / "f"), 0755u) << "setuid is never given";
  // 0x124 is 0444 in octal.
  ASSERT_EQ(chmod((dir / "f").c_str(), 0x8124), 0);
  EXPECT_EQ(perms_of(dir / "f"), 0444u);

  write_file(dir / "target", "");
  fs::permissions(dir / "target", fs::perms(0600));
  fs::create_symlink("target", dir / "link");
  EXPECT_EQ(chmod((dir / "link").c_str(), 0x81ff), -1);
  EXPECT_EQ(perms_of(dir / "target"), 0600u);
}

TEST(SyncDir, DirectoryOfThePath) {
  ScratchDir dir;
  // Only the folder is opened, so the file named need not exist.
  EXPECT_EQ(sync_dir_of((dir / "anything").c_str()), 0);
  EXPECT_EQ(sync_dir_of("no-directory-part"), 0);
  EXPECT_EQ(sync_dir_of((dir / "nodir" / "x").c_str()), -1);
}

}  // namespace
}  // namespace platform
