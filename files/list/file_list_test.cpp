#include "files/list/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expanded_masks.h"

namespace files {
namespace {

namespace fs = std::filesystem;

class FileList : public testing_support::ExpandedMasks {
 protected:
  FileList()
      : ExpandedMasks({"R1.TXT", "R2.TXT", "d/R1.TXT", "d/x.bin", "e/y"}, files::Below::no) {}
};

TEST_F(FileList, MaskAfterMaskWithTheDirectoryPartAsTyped) {
  std::string printed;
  EXPECT_EQ(expand({"d\\*", "R?.TXT", "nothing*", "d/R1.TXT", "R1.TXT", "nodir/*"}, printed),
            (std::vector<std::string>{"d\\R1.TXT", "d\\x.bin", "R1.TXT", "R2.TXT", "d/R1.TXT",
                                      "R1.TXT"}));
  EXPECT_EQ(printed, "No such files 'nothing*'\nNo such files 'nodir/*'\n");
  // Masks of one directory as typed share its handle; the names are bare.
  const auto& e = *list;
  EXPECT_EQ(e[0].directory, e[1].directory);
  EXPECT_EQ(e[2].directory, e[5].directory);
  EXPECT_NE(e[0].directory, e[4].directory) << "\"d\\\" and \"d/\" are told apart as typed";
  EXPECT_EQ(e[4].name, "R1.TXT");
  EXPECT_EQ(e[4].directory->path, "d/");
  EXPECT_EQ(e[2].directory->path, "");
}

TEST_F(FileList, DirectoryIsCheckedBeforeItIsUsedAgain) {
  std::string printed;
  expand({"d/*", "e/*"}, printed);
  ListedDirectory& d = *list->front().directory;
  ListedDirectory& e = *list->back().directory;
  // Listing e put d aside; it comes back when its path still leads to it.
  EXPECT_FALSE(d.handle);
  ASSERT_NE(checked_handle(d), nullptr);
  EXPECT_TRUE(d.handle);

  expect_reached_only_while_in_place(d, "d", "e", "swapped for a link");
  EXPECT_NE(checked_handle(e), nullptr);
}

}  // namespace
}  // namespace files
