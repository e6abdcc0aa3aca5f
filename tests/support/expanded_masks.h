// A fixture for the tests of mask expansion: a fresh current folder holding a
// few files, and the list that masks expand to in it, with or without the
// folders below.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/list/file_list.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {

class ExpandedMasks : public ::testing::Test {
 protected:
  // `files`: made (each holding "x") with their folders before each test.
  ExpandedMasks(std::vector<std::string> files, files::Below below)
      : files_(std::move(files)), below_(below) {}

  void SetUp() override {
    for (const std::string& f : files_) {
      const std::filesystem::path folder = std::filesystem::path(f).parent_path();
      std::filesystem::create_directories(folder.empty() ? "." : folder);
      write_file(f, "x");
    }
  }

  // The expanded paths, or "(out of memory)"; `printed` gets what was printed.
  std::vector<std::string> expand(const std::vector<std::string>& masks, std::string& printed) {
    files::Console console(&printed);
    list = files::expand_masks(masks, console, below_);
    std::vector<std::string> paths;
    if (!list) return {"(out of memory)"};
    for (const files::FileEntry& e : *list) paths.push_back(e.path);
    return paths;
  }

  // Moves `folder` aside and puts a link to `target` in its place, then puts
  // it back: `listed`, a folder at or below it, is not reopened while the
  // link is there, whether it was open or put aside, and is again once the
  // folder is back. `swapped` says what the link stands for, for the report.
  void expect_reached_only_while_in_place(files::ListedDirectory& listed,
                                          const std::filesystem::path& folder,
                                          const std::filesystem::path& target,
                                          const std::string& swapped) {
    std::filesystem::path aside = folder;
    aside += ".orig";
    std::filesystem::rename(folder, aside);
    std::filesystem::create_directory_symlink(target, folder);
    EXPECT_EQ(files::checked_handle(listed), nullptr) << "open: " << swapped;
    files::put_aside(listed);
    EXPECT_EQ(files::checked_handle(listed), nullptr) << "put aside: " << swapped;
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    EXPECT_NE(files::checked_handle(listed), nullptr) << "back where it was";
  }

  ScratchDir dir;
  CurrentDir here{dir.path()};
  std::optional<files::FileList> list;

 private:
  std::vector<std::string> files_;
  files::Below below_;
};

}  // namespace testing_support
