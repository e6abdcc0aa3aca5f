/*
 * Runs glob on a small scratch tree and compares the list it builds, entry by entry, with the
 * expected paths. Since glob appends, a test that calls it several times sees the results of its
 * calls add up in the fixture's list. The last test needs no tree and checks only a console
 * message.
 */
#include "files/file_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/console.h"
#include "tests/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;
using List = std::vector<std::string>;

class FileSet : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "d" / "e");
    for (const char* f : {"R1.TXT", "R2.TXT", "d/R1.TXT", "d/e/x"}) write_file(dir / f, "x");
  }
  // Expands `mask` into `list`.
  int expand(const std::string& mask) { return glob(mask.c_str(), 0, list); }

  List list;
  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_F(FileSet, PrefixAsTypedAndNamesAsFound) {
  EXPECT_EQ(expand("R?.TXT"), 1);
  EXPECT_EQ(expand("d\\R?.TXT"), 1);
  EXPECT_EQ(expand("d/R1.TXT"), 1);
  // The split comes after the last separator of either kind: here the prefix is "d/e\" and the
  // pattern "*", so the entry keeps both separators as typed.
  EXPECT_EQ(expand("d/e\\*"), 1);
  EXPECT_EQ(expand("d\\e/*"), 1);
  EXPECT_EQ(list, (List{"R1.TXT", "R2.TXT", "d\\R1.TXT", "d/R1.TXT", "d/e\\x", "d\\e/x"}));
}

TEST_F(FileSet, AbsolutePathWithBackslashes) {
  std::string back = dir.path().string();
  for (char& c : back)
    if (c == '/') c = '\\';
  // The entry must come back with the backslashes of the mask, not with the path the system uses.
  EXPECT_EQ(expand(back + "\\d\\*"), 1);
  EXPECT_EQ(list, List{back + "\\d\\R1.TXT"});
}

TEST_F(FileSet, NothingFoundAddsNothing) {
  EXPECT_EQ(expand("nothing*"), 0);
  EXPECT_EQ(expand("d"), 0) << "a directory is not a file";
  EXPECT_EQ(expand("nodir\\*"), 0);
  EXPECT_TRUE(list.empty());
  // The same list gains its first entry here, so the failed searches before it left nothing
  // behind.
  EXPECT_EQ(expand("R1.TXT"), 1);
  EXPECT_EQ(list, List{"R1.TXT"});
}

TEST_F(FileSet, FileOfTwoMasksIsListedTwice) {
  EXPECT_EQ(expand("R1.TXT"), 1);
  EXPECT_EQ(expand("*"), 1);
  EXPECT_EQ(list, (List{"R1.TXT", "R1.TXT", "R2.TXT"}));
}

// No test can make the list's memory run out on demand; its message at least
// stays exactly as users know it.
TEST(FileSetMessages, OutOfMemory) {
  std::string printed;
  Console(&printed).out_of_memory();
  EXPECT_EQ(printed,
            "Not enough memory for allocate file list.\n Try to decrease number of files, "
            "processing in one pass.\n");
}

}  // namespace
}  // namespace files
