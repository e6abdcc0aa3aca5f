#include "files/list/file_list_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/support/table_rows.h"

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

// What a row adds: each entry's folder (by number) and name.
struct Added {
  std::size_t folder;
  std::string name;
};

struct ListRow {
  const char* name;
  std::size_t folders;
  std::function<std::vector<Added>()> entries;
};

void PrintTo(const ListRow& r, std::ostream* os) { *os << r.name; }

class FileListEntriesKept : public ::testing::TestWithParam<ListRow> {};

// Every entry gives back its own folder and name, byte for byte, wherever
// its name fell in the pool and however the folders take turns.
TEST_P(FileListEntriesKept, EachAsAdded) {
  const ListRow& row = GetParam();
  std::vector<std::shared_ptr<ListedDirectory>> folders;
  for (std::size_t f = 0; f < row.folders; ++f) {
    folders.push_back(std::make_shared<ListedDirectory>());
    folders.back()->path = "f" + std::to_string(f) + "/";
  }
  const std::vector<Added> added = row.entries();
  FileList list;
  for (std::size_t i = 0; i < added.size(); ++i)
    list.add(folders[added[i].folder], added[i].name, i % 3 == 0);
  ASSERT_EQ(list.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(list.directory(i), folders[added[i].folder]) << i;
    ASSERT_EQ(list.name(i), added[i].name) << i;
    ASSERT_EQ(list.regular(i), i % 3 == 0) << i;
    const FileEntry e = list[i];
    ASSERT_EQ(e.path, folders[added[i].folder]->path + added[i].name) << i;
    ASSERT_EQ(e.index, i);
  }
}

constexpr std::size_t chunk = 256 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Rows, FileListEntriesKept,
    ::testing::Values(ListRow{"names that fill a chunk to its last byte, then one more", 1,
                              [] {
                                return std::vector<Added>{{0, std::string(chunk - 10, 'a')},
                                                          {0, std::string(10, 'b')},
                                                          {0, "c"}};
                              }},
                      ListRow{"a name of exactly a chunk, and a longer one between short ones", 2,
                              [] {
                                return std::vector<Added>{{0, "s"},
                                                          {1, std::string(chunk, 'x')},
                                                          {0, "t"},
                                                          {1, std::string(3 * chunk + 1, 'y')},
                                                          {1, "u"}};
                              }},
                      ListRow{"bytes that matter: none, high, control and separators", 1,
                              [] {
                                return std::vector<Added>{{0, std::string("a\0b", 3)},
                                                          {0, "a"},
                                                          {0, "\xff\xfe\x80"},
                                                          {0, "\x01\x1f\x7f"},
                                                          {0, "a\\b/c"},
                                                          {0, std::string(1, '\0')}};
                              }},
                      ListRow{"many folders taking turns, each back again later", 5000,
                              [] {
                                std::vector<Added> v;
                                for (std::size_t i = 0; i < 20000; ++i)
                                  v.push_back({(i * 7919) % 5000, "n" + std::to_string(i)});
                                return v;
                              }},
                      ListRow{"one folder after another, long runs", 300,
                              [] {
                                std::vector<Added> v;
                                for (std::size_t i = 0; i < 30000; ++i)
                                  v.push_back({i / 100, std::string(i % 200 + 1, 'a' + i % 26)});
                                return v;
                              }}),
    testing_support::RowName());

// A name longer than any file system gives is refused as memory would be,
// and the list stays as it was.
TEST(FileListEntries, ANameTooLongIsRefusedAndTheListUnchanged) {
  auto dir = std::make_shared<ListedDirectory>();
  FileList list;
  list.add(dir, "kept", true);
  EXPECT_THROW(list.add(dir, std::string(8 * 1024 * 1024, 'z'), true), std::bad_alloc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.name(0), "kept");
  list.add(dir, "after", false);
  EXPECT_EQ(list.name(1), "after");
  EXPECT_EQ(list.directory(1), dir);
}

}  // namespace
}  // namespace files
