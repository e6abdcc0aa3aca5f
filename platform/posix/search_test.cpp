#include "platform/search.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

// The names matching_files finds, without what the listing saw of them.
std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern) {
  std::vector<std::string> names;
  for (const MatchingFile f : matching_files(dir, pattern).value_or({})) names.emplace_back(f.name);
  return names;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"R1.TXT", "R2.TXT", "r3.txt", ".hidden", "b", "a", "Z", "\xc3\xa9",
                          "back\\slash", "a b%s"})
      write_file(dir / f, "x");
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / ".hiddendir");
    write_file(dir / "sub" / "in.txt", "x");
    fs::create_symlink("R1.TXT", dir / "link_to_file");
    fs::create_symlink("sub", dir / "link_to_dir");
    fs::create_symlink("missing", dir / "dangling");
    // Opening a FIFO for reading waits for a writer, so a listing that opened its entries would
    // hang here.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  }

  Names find(const std::string& pattern) {
    const Directory d = open_directory(dir.path().string()).value_or({});
    EXPECT_TRUE(d);
    return matching_names(d, pattern);
  }

  ScratchDir dir;
};

TEST(HandleListing, FolderThatCanBeListedButNotSearchedListsNothing) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  write_file(dir / "z", "z");
  fs::permissions(dir.path(), fs::perms(0644));
  const std::string path = dir.path().string();
  // Root searches any folder: the refusal needs another user.
  const auto step = [&] {
    Directory d = open_directory(path).value_or({});
    return d && matching_names(d, "*").empty() && matching_names(d, "z").empty() &&
           matching_files(d, "z", DirectoryIndex(d, 100)).value_or({}).empty();
  };
  EXPECT_TRUE(getuid() == 0 ? testing_support::as_other_user(step) : step());
  fs::permissions(dir.path(), fs::perms(0700));
}

// A folder whose entries take many reads of the kernel's listing: none lost
// or repeated at the edges between them.
TEST(HandleListing, FolderOfManyLongNamesListsEachOnce) {
  ScratchDir dir;
  constexpr int count = 3000;  // about 200 KiB of entries
  Names expected;
  for (int i = 0; i < count; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "%05d-a-name-long-enough-to-fill-the-listing-sooner", i);
    const int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    expected.emplace_back(name);
  }
  const Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  EXPECT_EQ(matching_names(d, "*"), expected);
}

TEST_F(Search, EverythingButDirectoriesHiddenNamesAndBackslashesInByteOrder) {
  // Upper case sorts before lower case, and the name starting with byte 0xc3 comes last. Links are
  // judged as themselves, so link_to_dir and dangling are listed although sub is not.
  EXPECT_EQ(find("*"), (Names{"R1.TXT", "R2.TXT", "Z", "a", "a b%s", "b", "dangling", "fifo",
                              "link_to_dir", "link_to_file", "r3.txt", "\xc3\xa9"}));
}

// A folder whose names fill the listing's pool many times over (long names,
// 250 bytes each) lists each of them once, in byte order, as the folder
// holds it.
TEST(HandleListing, ManyLongNamesEachOnceInByteOrder) {
  ScratchDir dir;
  Names expected;
  for (int i = 0; i < 6000; ++i) {
    const int n = (i * 4099) % 6000;
    std::string name = std::to_string(n) + std::string(250 - std::to_string(n).size(), 'q');
    write_file(dir / name, "");
    expected.push_back(std::move(name));
  }
  std::sort(expected.begin(), expected.end());
  const Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  EXPECT_EQ(matching_names(d, "*"), expected);
  EXPECT_EQ(matching_names(d, "*q"), expected);
}

TEST_F(Search, HiddenNamesOnlyWhenThePatternAsksForThem) {
  // The mask also fits ".hiddendir", which is left out for being a directory.
  EXPECT_EQ(find(".*"), Names{".hidden"});
  // A wildcard does not stand for a leading dot, although "?" and "*" would otherwise fit the one
  // in ".hidden".
  EXPECT_EQ(find("?hidden"), Names{});
  EXPECT_EQ(find("*hidden"), Names{});
}

TEST_F(Search, CaseCounts) {
  EXPECT_EQ(find("R?.TXT"), (Names{"R1.TXT", "R2.TXT"}));
  EXPECT_EQ(find("r?.txt"), Names{"r3.txt"});
}

TEST_F(Search, NameWithoutWildcardsIsLookedUpUnderTheSameRules) {
  EXPECT_EQ(find("R1.TXT"), Names{"R1.TXT"});
  EXPECT_EQ(find("r1.txt"), Names{});
  EXPECT_EQ(find(".hidden"), Names{".hidden"});
  EXPECT_EQ(find("sub"), Names{});
  EXPECT_EQ(find("."), Names{});
  EXPECT_EQ(find(".."), Names{});
  EXPECT_EQ(find("link_to_dir"), Names{"link_to_dir"});
  EXPECT_EQ(find("dangling"), Names{"dangling"});
  EXPECT_EQ(find("fifo"), Names{"fifo"});
  // Files named a and b exist, so this would find them if brackets were a wildcard set as in the
  // shell.
  EXPECT_EQ(find("[ab]"), Names{});
  EXPECT_EQ(find("missing"), Names{});
  EXPECT_EQ(find("R1.TXT/x"), Names{});
  EXPECT_EQ(find(""), Names{});
}

// A listed name may be opened without a status call only when it is a
// regular file itself: never a link (also to a regular file) or a FIFO.
TEST_F(Search, OnlyRegularFilesAreMarkedRegular) {
  const Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  Names regular, other;
  for (const MatchingFile f : matching_files(d, "*").value_or({}))
    (f.regular ? regular : other).emplace_back(f.name);
  EXPECT_EQ(regular, (Names{"R1.TXT", "R2.TXT", "Z", "a", "a b%s", "b", "r3.txt", "\xc3\xa9"}));
  EXPECT_EQ(other, (Names{"dangling", "fifo", "link_to_dir", "link_to_file"}));
  for (const auto& [pattern, is_regular] :
       {std::pair{"R1.TXT", true}, {"link_to_file", false}, {"fifo", false}, {"dangling", false}}) {
    const MatchingFiles found = matching_files(d, pattern).value_or({});
    ASSERT_EQ(found.size(), 1u) << pattern;
    EXPECT_EQ(found[0].regular, is_regular) << pattern;
  }
}

// Masks without wildcards answered from one listing of the folder must get
// the answers a lookup of each gives: the same names, kinds and refusals, and
// a name made after the listing is still found.
TEST_F(Search, NamesAnsweredFromAListingAreTheNamesALookupFinds) {
  const Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  const DirectoryIndex index(d, 1000);
  write_file(dir / "made later", "x");
  for (const char* name :
       {"R1.TXT", "r1.txt", ".hidden", ".hiddendir", "sub", ".", "..", "link_to_dir",
        "link_to_file", "dangling", "fifo", "missing", "back\\slash", "\xc3\xa9", "made later"}) {
    SCOPED_TRACE(name);
    const MatchingFiles looked_up = matching_files(d, name).value_or({});
    const MatchingFiles indexed = matching_files(d, name, index).value_or({});
    ASSERT_EQ(indexed.size(), looked_up.size());
    if (!indexed.empty()) {
      EXPECT_EQ(indexed[0].name, looked_up[0].name);
      EXPECT_EQ(indexed[0].regular, looked_up[0].regular);
    }
  }
  EXPECT_EQ(index.kind_of("R1.TXT"), FileKind::regular) << "the listing was used";
  // Too many entries for the limit: nothing is held, every name is looked up.
  EXPECT_FALSE(DirectoryIndex(d, 3).kind_of("R1.TXT"));
}

TEST_F(Search, DirectoryOpenedWithEitherSeparator) {
  std::string back = dir.path().string();
  for (char& c : back)
    if (c == '/') c = '\\';
  for (const std::string& path : {back + "\\sub", back + "/sub", back + "\\sub\\"}) {
    const Directory d = open_directory(path).value_or({});
    ASSERT_TRUE(d) << path;
    EXPECT_EQ(matching_names(d, "i?.txt"), Names{"in.txt"}) << path;
  }
  EXPECT_FALSE(open_directory((dir.path() / "nodir").string()));
}

}  // namespace
}  // namespace platform
