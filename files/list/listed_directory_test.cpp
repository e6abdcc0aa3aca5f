#include "files/list/listed_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/list/file_list.h"
#include "platform/errors.h"
#include "tests/support/expanded_masks.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// What happens to a folder while its listed directory is put aside.
enum class Change { none, moved, replaced_by_folder, replaced_by_link_to_itself };

struct Reopening {
  const char* name;
  std::size_t entry;   // of the list {"d/f.txt", "t/a/b/z.txt"}
  const char* folder;  // the folder changed: the listed one or one above it
  Change change;
  bool found;
};

void apply(Change change, const fs::path& folder) {
  if (change == Change::none) return;
  fs::path aside = folder;
  aside += ".moved";
  fs::rename(folder, aside);
  if (change == Change::replaced_by_folder) {
    // The same names all the way down: only the identities tell it apart.
    fs::create_directories(folder / "b");
  } else if (change == Change::replaced_by_link_to_itself) {
    fs::create_directory_symlink(aside.filename(), folder);
  }
}

class FindAgain : public testing_support::ExpandedMasks,
                  public ::testing::WithParamInterface<Reopening> {
 protected:
  FindAgain() : ExpandedMasks({"d/f.txt", "t/a/b/z.txt"}, Below::yes) {}
};

// A directory put aside is found again only while it is still the one that
// was listed; a mask's directory by its path as typed (which follows a link,
// as any path the user types), a folder below only by name through the
// folders above it. A directory gone is no failure of the system: no reason.
TEST_P(FindAgain, OnlyTheListedOne) {
  const Reopening& c = GetParam();
  std::string printed;
  ASSERT_EQ(expand({"d/*", "t/*.txt"}, printed),
            (std::vector<std::string>{"d/f.txt", "t/a/b/z.txt"}));
  ListedDirectory& dir = *list->at(c.entry).directory;
  ASSERT_NE(checked_handle(dir), nullptr);
  put_aside(dir);
  ASSERT_FALSE(dir.handle);
  apply(c.change, c.folder);

  const platform::Result<const platform::Directory*> again = find_again(dir);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  if (!c.found) {
    EXPECT_EQ(*again, nullptr);
    EXPECT_FALSE(dir.handle) << "nothing kept open of another folder";
    return;
  }
  ASSERT_NE(*again, nullptr);
  EXPECT_EQ(*again, &dir.handle) << "the handle reopened is the one kept";
  EXPECT_EQ(dir.handle.id(), dir.id);
}

const Reopening reopenings[] = {
    {"mask_directory_in_place", 0, "d", Change::none, true},
    {"mask_directory_moved", 0, "d", Change::moved, false},
    {"mask_directory_replaced_by_a_folder", 0, "d", Change::replaced_by_folder, false},
    {"mask_directory_reached_through_a_link", 0, "d", Change::replaced_by_link_to_itself, true},
    {"folder_below_in_place", 1, "t/a/b", Change::none, true},
    {"folder_below_moved", 1, "t/a/b", Change::moved, false},
    {"folder_above_it_moved", 1, "t/a", Change::moved, false},
    {"folder_above_it_replaced_by_a_folder", 1, "t/a", Change::replaced_by_folder, false},
    {"folder_above_it_replaced_by_a_link", 1, "t/a", Change::replaced_by_link_to_itself, false},
};
INSTANTIATE_TEST_SUITE_P(PutAside, FindAgain, ::testing::ValuesIn(reopenings),
                         [](const auto& info) { return std::string(info.param.name); });

class FindAgainWithoutDescriptors : public testing_support::ExpandedMasks {
 protected:
  FindAgainWithoutDescriptors() : ExpandedMasks({"d/f.txt", "t/a/z.txt"}, Below::yes) {}

  // find_again while no descriptor is left to open.
  static platform::Result<const platform::Directory*> find_again_without_descriptors(
      ListedDirectory& dir) {
    rlimit before{};
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Every descriptor below the lowest free one is taken.
    const int lowest_free = fcntl(0, F_DUPFD_CLOEXEC, 0);
    EXPECT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    platform::Result<const platform::Directory*> again = find_again(dir);
    setrlimit(RLIMIT_NOFILE, &before);
    return again;
  }
};

// A mask's directory the system cannot open again for want of descriptors
// says why, so that the listing can end the run rather than report its files
// missing; it is still the listed one once descriptors are back.
TEST_F(FindAgainWithoutDescriptors, MaskDirectorySaysWhy) {
  std::string printed;
  ASSERT_EQ(expand({"d/*"}, printed), (std::vector<std::string>{"d/f.txt"}));
  ListedDirectory& dir = *list->front().directory;
  put_aside(dir);
  const platform::Result<const platform::Directory*> again = find_again_without_descriptors(dir);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(platform::out_of_resources(again.error())) << again.error().message();
  EXPECT_NE(checked_handle(dir), nullptr);
}

// A folder below that cannot be opened is passed over as a walk passes over
// it: gone, with no reason to end the run on.
TEST_F(FindAgainWithoutDescriptors, FolderBelowIsGone) {
  std::string printed;
  ASSERT_EQ(expand({"t/*.txt"}, printed), (std::vector<std::string>{"t/a/z.txt"}));
  ListedDirectory& dir = *list->front().directory;
  ASSERT_TRUE(dir.parent);
  put_aside(dir);
  const platform::Result<const platform::Directory*> again = find_again_without_descriptors(dir);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, nullptr);
  EXPECT_NE(checked_handle(dir), nullptr);
}

}  // namespace
}  // namespace files
