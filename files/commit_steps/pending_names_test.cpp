#include "files/commit_steps/pending_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace files {
namespace {

const platform::FileId folder{1, 100};
const platform::FileId its_cod{1, 101};
const platform::FileId elsewhere{2, 100};  // the same inode on another device

TEST(PendingNames, AnswersByFolderAndNameTogether) {
  const std::string a = "a.txt", b = "b.txt";
  PendingNames names(4);
  names.add(folder, a);
  names.add(its_cod, b);
  EXPECT_TRUE(names.contains(folder, "a.txt"));
  EXPECT_TRUE(names.contains(its_cod, "b.txt"));
  EXPECT_FALSE(names.contains(its_cod, "a.txt"));
  EXPECT_FALSE(names.contains(folder, "b.txt"));
  EXPECT_FALSE(names.contains(elsewhere, "a.txt"));
  EXPECT_FALSE(names.contains(folder, "a.tx"));
  names.clear();
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(names.contains(folder, "a.txt"));
}

// A full room of names in few folders, each found and none else: the probes
// that walk past other names end at the right one.
TEST(PendingNames, FindsEveryNameOfAFullRoom) {
  constexpr std::size_t room = 4096;
  std::vector<std::string> held;
  for (std::size_t i = 0; i < room / 2; ++i) held.push_back("f" + std::to_string(i));
  PendingNames names(room);
  for (const std::string& n : held) {
    names.add(folder, n);
    names.add(its_cod, n);
  }
  for (const std::string& n : held) {
    ASSERT_TRUE(names.contains(folder, n)) << n;
    ASSERT_TRUE(names.contains(its_cod, n)) << n;
    ASSERT_FALSE(names.contains(elsewhere, n)) << n;
    ASSERT_FALSE(names.contains(folder, n + "x")) << n;
  }
}

// More names than its room: every question is answered yes, so that the
// caller commits rather than miss a pending name.
TEST(PendingNames, PastItsRoomAnswersYes) {
  const std::string a = "a", b = "b", c = "c";
  PendingNames names(2);
  names.add(folder, a);
  names.add(folder, b);
  EXPECT_FALSE(names.contains(folder, "c"));
  names.add(folder, c);
  EXPECT_TRUE(names.contains(folder, "c"));
  EXPECT_TRUE(names.contains(elsewhere, "z"));
  names.clear();
  EXPECT_FALSE(names.contains(folder, "a"));
}

}  // namespace
}  // namespace files
