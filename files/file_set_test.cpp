#include "files/file_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
    f_list.clear();
    fs::create_directories(dir / "d" / "e");
    for (const char* f : {"R1.TXT", "R2.TXT", "d/R1.TXT", "d/e/x"}) write_file(dir / f, "x");
  }
  void TearDown() override { f_list.clear(); }

  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_F(FileSet, PrefixAsTypedAndNamesAsFound) {
  EXPECT_EQ(glob("R?.TXT", 0), 1);
  EXPECT_EQ(glob("d\\R?.TXT", 0), 1);
  EXPECT_EQ(glob("d/R1.TXT", 0), 1);
  EXPECT_EQ(glob("d/e\\*", 0), 1);
  EXPECT_EQ(glob("d\\e/*", 0), 1);
  EXPECT_EQ(f_list, (List{"R1.TXT", "R2.TXT", "d\\R1.TXT", "d/R1.TXT", "d/e\\x", "d\\e/x"}));
}

TEST_F(FileSet, AbsolutePathWithBackslashes) {
  std::string back = dir.path().string();
  for (char& c : back)
    if (c == '/') c = '\\';
  EXPECT_EQ(glob((back + "\\d\\*").c_str(), 0), 1);
  EXPECT_EQ(f_list, List{back + "\\d\\R1.TXT"});
}

TEST_F(FileSet, NothingFoundAddsNothing) {
  EXPECT_EQ(glob("nothing*", 0), 0);
  EXPECT_EQ(glob("d", 0), 0) << "a directory is not a file";
  EXPECT_EQ(glob("nodir\\*", 0), 0);
  EXPECT_TRUE(f_list.empty());
  EXPECT_EQ(glob("R1.TXT", 0), 1);
  EXPECT_EQ(f_list, List{"R1.TXT"});
}

TEST_F(FileSet, FileOfTwoMasksIsListedTwice) {
  EXPECT_EQ(glob("R1.TXT", 0), 1);
  EXPECT_EQ(glob("*", 0), 1);
  EXPECT_EQ(f_list, (List{"R1.TXT", "R1.TXT", "R2.TXT"}));
}

TEST(FileSetDeathTest, OutOfMemoryEndsTheRunWithItsMessage) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // the message goes to standard output; let the test see it
        out_of_memory();
      },
      ::testing::ExitedWithCode(1),
      "^Not enough memory for allocate file list\\.\n Try to decrease number of files, "
      "processing in one pass\\.\n$");
}

}  // namespace
}  // namespace files
