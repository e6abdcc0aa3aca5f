#include "files/output/output_place.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/destination/run_modes.h"
#include "files/list/listed_directory.h"
#include "files/report/console.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(OutputName, PathsAsPrinted) {
  const struct {
    const char* in;
    const char* folder;
    const char* out;
  } cases[] = {
      {"R1.TXT", "Cod", "Cod/R1.TXT"},
      {"d\\R1.TXT", "d\\Cod", "d\\Cod/R1.TXT"},
      {"d/R1.TXT", "d/Cod", "d/Cod/R1.TXT"},
      {"a/b\\R1.TXT", "a/b\\Cod", "a/b\\Cod/R1.TXT"},
      {"d/Cod\\R1.TXT", "d/Cod\\Cod", "d/Cod\\Cod/R1.TXT"},  // one level further down
      {"\\R1.TXT", "\\Cod", "\\Cod/R1.TXT"},
      {"C:R1.TXT", "Cod", "Cod/C:R1.TXT"},  // a drive prefix is part of the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_folder_path(c.in), c.folder) << c.in;
    EXPECT_EQ(output_path_in_folder(c.in), c.out) << c.in;
  }
  EXPECT_EQ(path_beside("d\\R1.TXT", "R1.TXT_0a.bcd"), "d\\R1.TXT_0a.bcd");
  EXPECT_EQ(path_beside("R1.TXT", "R1.TXT_0a.bcd"), "R1.TXT_0a.bcd");
}

class OutputFolder : public ::testing::Test {
 protected:
  // The listed directory `path`, as the file list holds it.
  static ListedDirectory listed(const std::string& path) {
    ListedDirectory d;
    d.path = path;
    d.handle = platform::open_directory(path).value_or({});
    EXPECT_TRUE(d.handle) << path;
    d.id = d.handle.id();
    return d;
  }

  // The folder the run's placement chooses for a file of `d`: the folder,
  // nullptr when it failed, with the line the job then prints in `printed`.
  const platform::Directory* choose(ListedDirectory& d, std::string& printed,
                                    const JobOptions& options = {}) {
    Console console(&printed);
    const ChosenFolder chosen = modes_for(options).placement.folder(d);
    if (chosen.state == FolderState::failed)
      console.error_cannot_open_dir(output_folder_path(d.path + "R1.TXT"));
    return chosen.state == FolderState::may_not_create ? &d.output_folder.handle() : chosen.dir;
  }

  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_F(OutputFolder, CodMadeOnceAndKeptForTheDirectory) {
  fs::create_directory("d");
  ListedDirectory d = listed("d\\");
  std::string printed;
  const platform::Directory* cod = choose(d, printed, {.fate = InputFate::removed});
  ASSERT_NE(cod, nullptr);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(fs::is_directory("d/Cod"));
  EXPECT_TRUE(d.output_folder.unsynced()) << "its name is synced by its first files' commit";
  // Removed meanwhile: the handle kept is used, nothing is made again.
  fs::rename("d/Cod", "d/Cod.moved");
  EXPECT_EQ(choose(d, printed), cod);
  EXPECT_FALSE(fs::exists("d/Cod"));
  // Found again after the directory was put aside, it still owes its sync:
  // the next commit that names an output in it syncs it.
  put_aside(d);
  ASSERT_NE(checked_handle(d), nullptr);
  ASSERT_NE(choose(d, printed), nullptr);
  EXPECT_TRUE(d.output_folder.unsynced());
  d.output_folder.name_synced();
  put_aside(d);
  ASSERT_NE(checked_handle(d), nullptr);
  ASSERT_NE(choose(d, printed, {.fate = InputFate::removed}), nullptr);
  EXPECT_FALSE(d.output_folder.unsynced());
}

// A "Cod" this run made is taken for its own only while it stays open: once
// its directory was put aside, the "Cod" found there may be another folder,
// whose earlier outputs the job must look at. Its name still waits for the
// sync that the run owes it.
TEST_F(OutputFolder, CodFoundAgainIsNoLongerTakenForTheRunsOwn) {
  fs::create_directory("d");
  ListedDirectory d = listed("d/");
  std::string printed;
  ASSERT_NE(choose(d, printed), nullptr);
  EXPECT_TRUE(d.output_folder.made_by_run());
  EXPECT_TRUE(d.output_folder.unsynced());
  put_aside(d);
  fs::rename("d/Cod", "d/Cod.ours");
  fs::create_directory("d/Cod");
  write_file("d/Cod/R1.TXT", "an earlier output");
  ASSERT_NE(checked_handle(d), nullptr);
  ASSERT_NE(choose(d, printed), nullptr);
  EXPECT_FALSE(d.output_folder.made_by_run()) << "another folder taken for the one this run made";
  EXPECT_TRUE(d.output_folder.unsynced());
  EXPECT_EQ(printed, "");
}

TEST_F(OutputFolder, ReplacingInputsNeedsNoCod) {
  ListedDirectory d = listed("");
  std::string printed;
  EXPECT_EQ(choose(d, printed, {.destination = Destination::in_place, .fate = InputFate::replaced}),
            &d.handle);
  EXPECT_FALSE(fs::exists("Cod"));
}

TEST_F(OutputFolder, LinkOrFileIsRefused) {
  fs::create_directory("elsewhere");
  for (const char* what : {"link", "dangling link", "file"}) {
    SCOPED_TRACE(what);
    fs::create_directory(what);
    const fs::path cod = fs::path(what) / "Cod";
    if (std::string(what) == "link") fs::create_directory_symlink("../elsewhere", cod);
    if (std::string(what) == "dangling link") fs::create_symlink("../missing", cod);
    if (std::string(what) == "file") write_file(cod, "a file");
    ListedDirectory d = listed(std::string(what) + "/");
    std::string printed;
    EXPECT_EQ(choose(d, printed), nullptr);
    EXPECT_EQ(printed, " - ERROR (can't open or create dir '" + cod.string() + "'\n");
  }
  EXPECT_TRUE(fs::is_empty("elsewhere"));
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(OutputFolder, OwnedBySomeoneElseIsRefusedUnlessTheyOwnItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  for (const bool their_folder : {false, true}) {
    SCOPED_TRACE(their_folder ? "their folder" : "our folder");
    const std::string path = their_folder ? "theirs" : "ours";
    fs::create_directories(path + "/Cod");
    ASSERT_EQ(chown((path + "/Cod").c_str(), 65534, 65534), 0);
    if (their_folder) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    ListedDirectory d = listed(path + "/");
    std::string printed;
    EXPECT_EQ(choose(d, printed) != nullptr, their_folder) << printed;
  }
}

}  // namespace
}  // namespace files
