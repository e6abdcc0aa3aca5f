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

#include "files/file_list.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {

class ExpandedMasks : public ::testing::Test {
 protected:
  // `files`: made (each holding "x") with their folders before each test.
  ExpandedMasks(std::vector<std::string> files, bool below)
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

  ScratchDir dir;
  CurrentDir here{dir.path()};
  std::optional<std::vector<files::FileEntry>> list;

 private:
  std::vector<std::string> files_;
  bool below_;
};

}  // namespace testing_support
