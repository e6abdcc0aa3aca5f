#include "files/list/file_list_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace files {
namespace {

// Each entry gives back its directory, its name and the path made of both,
// whatever the names' lengths: the pool's chunks fill up and a new one
// begins, and a name longer than a chunk still fits one of its own.
TEST(FileListEntries, EveryEntryAsAddedAcrossTheNamePool) {
  auto top = std::make_shared<ListedDirectory>();
  auto below = std::make_shared<ListedDirectory>();
  below->path = "t/a/";
  std::vector<std::string> names;
  std::vector<std::shared_ptr<ListedDirectory>> dirs;
  FileList list;
  // About 1.3 MB of names: several chunks, each ending where a name does
  // not fit.
  for (int i = 0; i < 20000; ++i) {
    std::string name =
        "n" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 131), 'x');
    if (i == 7000) name = std::string(300 * 1024, 'L');  // longer than a chunk
    // Back and forth between the two directories, now and then.
    const auto& dir = (i / 100) % 3 == 1 ? below : top;
    list.add(dir, name, i % 5 != 0);
    names.push_back(name);
    dirs.push_back(dir);
  }
  ASSERT_EQ(list.size(), names.size());
  std::size_t i = 0;
  for (const FileEntry& e : list) {
    ASSERT_EQ(e.name, names[i]) << i;
    ASSERT_EQ(list.name(i), names[i]) << i;
    ASSERT_EQ(e.directory, dirs[i]) << i;
    ASSERT_EQ(e.path, dirs[i]->path + names[i]) << i;
    ASSERT_EQ(e.regular, i % 5 != 0) << i;
    ++i;
  }
  EXPECT_EQ(i, names.size());
  EXPECT_EQ(list.back().name, names.back());
}

}  // namespace
}  // namespace files
