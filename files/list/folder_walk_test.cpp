#include "files/list/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expanded_masks.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FolderWalkList : public testing_support::ExpandedMasks {
 protected:
  FolderWalkList()
      : ExpandedMasks({"t/x.txt", "t/a/y.txt", "t/a/b/z.txt", "t/a/Cod/old.txt", "t/c/w.txt",
                       "t/cOD/v.txt", "t/b2/n.bin", "outside/o.txt"},
                      files::Below::yes) {}

  void SetUp() override {
    ExpandedMasks::SetUp();
    fs::create_directory_symlink("../../outside", "t/a/link");
  }
};

// A folder's own files, then its folders in byte order, each down to the
// bottom; never into "Cod" in any case or through a link; each mask walks the
// tree in turn, and only a mask that matches nowhere is reported.
TEST_F(FolderWalkList, DepthFirstWithoutOutputFoldersOrLinks) {
  std::string printed;
  EXPECT_EQ(expand({"t\\*.txt", "*.bin", "t/*.none", "t/a/y.txt"}, printed),
            (std::vector<std::string>{"t\\x.txt", "t\\a/y.txt", "t\\a/b/z.txt", "t\\c/w.txt",
                                      "t/b2/n.bin", "t/a/y.txt"}));
  EXPECT_EQ(printed, "No such files 't/*.none'\n");
  const auto& e = *list;
  EXPECT_EQ(e[1].directory->tree->name(e[1].directory->folder), "a");
  EXPECT_EQ(e[2].directory->parent, e[1].directory) << "a folder shares its parent's entry";
  EXPECT_EQ(e[2].name, "z.txt");
  EXPECT_EQ(e[2].directory->path, "t\\a/b/");
}

// A folder found below is reopened through its parents, never by its path:
// swapped for a link it is gone, open or put aside, and back in place it is
// found again.
TEST_F(FolderWalkList, FolderIsReachedOnlyThroughItsParents) {
  std::string printed;
  expand({"t/*.txt"}, printed);
  ListedDirectory& b = *list->at(2).directory;
  ASSERT_EQ(b.path, "t/a/b/");
  EXPECT_FALSE(b.handle) << "the walk leaves only the mask's directory open";
  ASSERT_NE(checked_handle(b), nullptr);
  EXPECT_TRUE(b.handle);

  fs::create_directories("t/elsewhere/b");
  expect_reached_only_while_in_place(b, "t/a", "elsewhere", "a folder above it swapped for a link");
  put_aside(b);
  fs::rename("t/a/b", "t/a/b.old");
  fs::create_directory("t/a/b");
  EXPECT_EQ(checked_handle(b), nullptr) << "another folder of the same name";
}

// Folders that hold no listed file are kept only as a step on the way down,
// and are still each checked when a folder below them is reopened: one swapped
// for a link to itself (moved elsewhere) leads nowhere. Going back up to a
// folder's sibling reopens the way from the top, in order.
TEST(FolderWalk, FoldersWithoutFilesAreCheckedOnTheWayDown) {
  ScratchDir dir;
  CurrentDir here{dir.path()};
  for (const char* f :
       {"t/p/q/r/deep.txt", "t/p/q/r2/k/deeper.txt", "t/p/s/u/side.txt", "t/w.txt"}) {
    fs::create_directories(fs::path(f).parent_path());
    write_file(f, "x");
  }
  std::string printed;
  Console console(&printed);
  std::optional<files::FileList> list = expand_masks({"t/*.txt"}, console, Below::yes);
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> paths;
  for (const FileEntry& e : *list) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"t/w.txt", "t/p/q/r/deep.txt", "t/p/q/r2/k/deeper.txt",
                                             "t/p/s/u/side.txt"}));
  ASSERT_EQ(list->size(), 4u);
  ListedDirectory& r = *list->at(1).directory;
  EXPECT_EQ(r.parent, list->at(0).directory) << "the nearest folder above with files";
  EXPECT_EQ(r.path, "t/p/q/r/");
  EXPECT_EQ(list->at(2).directory->path, "t/p/q/r2/k/");
  EXPECT_FALSE(r.handle);
  ASSERT_NE(checked_handle(r), nullptr);
  put_aside(r);

  fs::rename("t/p/q", "t/q.moved");
  fs::create_directory_symlink("../q.moved", "t/p/q");
  EXPECT_EQ(checked_handle(r), nullptr) << "a folder without files above it swapped for a link";
  fs::remove("t/p/q");
  fs::rename("t/q.moved", "t/p/q");
  EXPECT_NE(checked_handle(r), nullptr) << "back where it was";
  put_aside(r);
  fs::rename("t/p/q", "t/q.old");
  fs::create_directories("t/p/q/r");
  EXPECT_EQ(checked_handle(r), nullptr) << "another folder of the same name above it";
}

// However deep the tree, listing it and visiting every folder again as a run
// does keeps a few descriptors open.
TEST(FolderWalk, DescriptorsStayFewHoweverDeep) {
  ScratchDir dir;
  CurrentDir here{dir.path()};
  constexpr int depth = 300;
  fs::path p = "t";
  for (int i = 0; i < depth; ++i) {
    p /= "d";
    fs::create_directories(p);
    if (i % 50 == 0) fs::create_directory(p / "side");
    write_file(p / "f.txt", "x");
  }
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(open_descriptors() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string printed;
  Console console(&printed);
  std::optional<files::FileList> list = expand_masks({"t/*.txt"}, console, Below::yes);
  std::size_t reached = 0;
  if (list) {
    ListedDirectory* current = nullptr;
    for (const FileEntry& e : *list) {
      if (current && current != e.directory.get()) put_aside(*current);
      current = e.directory.get();
      if (checked_handle(*e.directory)) ++reached;
    }
  }
  setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(reached, list->size());
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace files
