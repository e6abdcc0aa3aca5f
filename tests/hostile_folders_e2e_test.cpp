// The real binary in folders that someone else prepared: a "Cod" that is a link
// or belongs to another user, an earlier output with other names, a folder
// swapped for a link while the run goes on, a folder that can be listed but
// not searched. Nothing outside the run may be written, nothing lost, and
// every output gets its final name, owner and bits only when complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/other_user.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmpfs_mount.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> with(std::vector<std::string> switches,
                              const std::vector<std::string>& masks) {
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), masks.begin(), masks.end());
  return args;
}

// `out` without the line `line` where it holds it: whether the listing shows a
// link named "Cod" as a wrong file type is not what these tests are about.
std::string without_line(std::string out, const std::string& line) {
  if (const auto at = out.find(line); at != std::string::npos) out.erase(at, line.size());
  return out;
}

struct stat status_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// A received folder whose "Cod" leads into one of the user's own folders: the
// decoded copy must not land there.
TEST(HostileFoldersEndToEnd, CodLinkInAReceivedFolderIsNotFollowed) {
  for (const char* moves : {"", "/m"}) {
    SCOPED_TRACE(*moves ? moves : "copy");
    ScratchDir dir;
    fs::create_directory(dir / "victim");
    write_file(dir / "victim/authorized_keys", "my own key\n");
    fs::create_directory(dir / "received");
    fs::create_directory_symlink("../victim", dir / "received/Cod");
    write_file(dir / "received/authorized_keys", enc("the sender's key\n"));
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> switches = {"/d"};
    if (*moves) switches.push_back(moves);
    const RunResult r = run_corvos2(with(switches, {"received/*"}), dir.path());
    EXPECT_EQ(without_line(r.out, "Wrong file type 'received/Cod'\n"),
              " - ERROR (can't open or create dir 'received/Cod'\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(snapshot(dir.path()), before) << "victim: " << listing(dir / "victim");
  }
}

// What another user plants in a shared sticky folder before the run.
struct Plant {
  const char* what;
  bool (*make)(const fs::path& shared, const fs::path& mine);
};

void PrintTo(const Plant& p, std::ostream* os) { *os << p.what; }

class ForeignCod : public ::testing::TestWithParam<Plant> {};

// A "Cod" that is not the running user's, nor root's, nor the folder owner's
// could be emptied or read by its owner, or lead into a folder of the user's:
// it is refused and the file is not converted, let alone wiped or deleted.
TEST_P(ForeignCod, IsRefused) {
  if (const std::string why = other_user_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(01777));
  write_file(dir / "shared/report.bin", "the only copy of the figures");
  fs::create_directory(dir / "mine");
  write_file(dir / "mine/report.bin", "my own earlier report");
  ASSERT_TRUE(as_other_user([&] { return GetParam().make(dir / "shared", dir / "mine"); }));
  const Snapshot before = snapshot(dir.path());

  const RunResult r = run_corvos2(with({"/e", "/m"}, {"shared/report.bin"}), dir.path());
  EXPECT_EQ(r.out, " - ERROR (can't open or create dir 'shared/Cod'\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(snapshot(dir.path()), before) << listing(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ForeignCod,
    ::testing::Values(Plant{"their_folder",
                            [](const fs::path& shared, const fs::path&) {
                              return mkdir((shared / "Cod").c_str(), 0755) == 0;
                            }},
                      Plant{"their_folder_with_their_file_waiting",
                            [](const fs::path& shared, const fs::path&) {
                              return mkdir((shared / "Cod").c_str(), 0755) == 0 &&
                                     close(creat((shared / "Cod/report.bin").c_str(), 0666)) == 0 &&
                                     chmod((shared / "Cod/report.bin").c_str(), 0666) == 0;
                            }},
                      Plant{"their_link_to_a_folder_of_yours",
                            [](const fs::path& shared, const fs::path& mine) {
                              return symlink(mine.c_str(), (shared / "Cod").c_str()) == 0;
                            }}),
    [](const auto& info) { return std::string(info.param.what); });

// Listed as "sub/x", then "sub" is moved away and a link to "other" put in its
// place while the big first file converts (the run held still meanwhile):
// neither folder's "x" may be converted, wiped or deleted.
TEST(HostileFoldersEndToEnd, FolderSwappedForALinkDuringTheRun) {
  ScratchDir dir;
  {
    // Sparse: quick to make, and converting it still takes a while.
    std::FILE* big = std::fopen((dir / "big").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), 128 << 20), 0);
    std::fclose(big);
  }
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/x", "x as listed");
  fs::create_directory(dir / "other");
  write_file(dir / "other/x", "someone else's x");
  // The label is printed once every mask is listed, before the file is opened.
  const auto [seen, r] = run_with_folder_swapped_for_link(
      with({"/e", "/m"}, {"big", "sub/x"}), dir.path(), "ENCODE   : 'big'", dir / "sub", "other");
  ASSERT_EQ(seen.find("'sub/x'"), std::string::npos) << "stopped too late: " << seen;

  EXPECT_EQ(content_of(dir / "other/x"), "someone else's x");
  EXPECT_EQ(listing(dir / "other"), "x");
  EXPECT_EQ(content_of(dir / "sub.orig/x"), "x as listed");
  EXPECT_EQ(listing(dir / "sub.orig"), "x");
  const std::string vanished = "Can't read attributes of file 'sub/x'\n";
  EXPECT_TRUE(r.out.size() >= vanished.size() &&
              r.out.compare(r.out.size() - vanished.size(), vanished.size(), vanished) == 0)
      << r.out;
  EXPECT_EQ(r.exit_code, 1) << r.out;
}

// The folder whose files are in hand is moved away while its first file
// converts, and something else put at its name: each time its next file must
// end the run as vanished, neither it nor what is now at its path converted,
// wiped or deleted. Where the path leads to the very file by another name of
// it, that file is no proof that the path leads to its folder.
struct FolderReplaced {
  const char* what;
  std::vector<std::string> switches;
  // Given the test's folder: puts something at "sub", now that it is moved
  // to "sub.orig".
  void (*put_in_place)(const fs::path& dir);
};

void PrintTo(const FolderReplaced& c, std::ostream* os) { *os << c.what; }

void link_to_other_folder(const fs::path& dir) {
  fs::create_directory(dir / "other");
  write_file(dir / "other/b", "someone else's b");
  fs::create_directory_symlink("other", dir / "sub");
}
void new_folder_with_its_own_file(const fs::path& dir) {
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/b", "someone else's b");
}
void new_folder_with_another_name_of_the_file(const fs::path& dir) {
  fs::create_directory(dir / "sub");
  fs::create_hard_link(dir / "sub.orig/b", dir / "sub/b");
}

class FolderReplacedWhileItsFilesConvert : public ::testing::TestWithParam<FolderReplaced> {};

TEST_P(FolderReplacedWhileItsFilesConvert, EndsTheRunAtItsNextFile) {
  const FolderReplaced& c = GetParam();
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  {
    // Sparse: quick to make, and converting it still takes a while.
    std::FILE* big = std::fopen((dir / "sub/a").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), 128 << 20), 0);
    std::fclose(big);
  }
  write_file(dir / "sub/b", "b as listed");
  std::vector<std::string> switches = {"/e"};
  switches.insert(switches.end(), c.switches.begin(), c.switches.end());
  const auto [seen, r] =
      run_with_folder_replaced(with(switches, {"sub/*"}), dir.path(), "ENCODE   : 'sub/a'",
                               dir / "sub", [&] { c.put_in_place(dir.path()); });
  ASSERT_EQ(seen.find("'sub/b'"), std::string::npos) << "stopped too late: " << seen;

  const std::string vanished = "Can't read attributes of file 'sub/b'\n";
  EXPECT_TRUE(r.out.size() >= vanished.size() &&
              r.out.compare(r.out.size() - vanished.size(), vanished.size(), vanished) == 0)
      << r.out;
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(content_of(dir / "sub.orig/b"), "b as listed");
  EXPECT_FALSE(fs::exists(dir / "sub.orig/Cod/b"));
  EXPECT_FALSE(fs::exists(dir / "sub/Cod"));
  if (fs::exists(dir / "other")) {
    EXPECT_EQ(content_of(dir / "other/b"), "someone else's b");
  } else {
    EXPECT_EQ(content_of(dir / "sub/b"), fs::equivalent(dir / "sub/b", dir / "sub.orig/b")
                                             ? "b as listed"
                                             : "someone else's b");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderReplacedWhileItsFilesConvert,
    ::testing::Values(
        FolderReplaced{"link_to_other_folder", {}, link_to_other_folder},
        FolderReplaced{"link_to_other_folder_m", {"/m"}, link_to_other_folder},
        FolderReplaced{"new_folder", {}, new_folder_with_its_own_file},
        FolderReplaced{"new_folder_m", {"/m"}, new_folder_with_its_own_file},
        FolderReplaced{"another_name_of_the_file", {}, new_folder_with_another_name_of_the_file},
        FolderReplaced{
            "another_name_of_the_file_m", {"/m"}, new_folder_with_another_name_of_the_file}),
    [](const auto& info) { return std::string(info.param.what); });

// An earlier output in "Cod" that is also known by another name: rewriting it
// in place would change that other file.
TEST(HostileFoldersEndToEnd, EarlierOutputWithAnotherHardLinkIsReplacedNotWritten) {
  ScratchDir dir;
  fs::create_directories(dir / "w/Cod");
  write_file(dir / "outside.txt", "a file outside the run");
  fs::create_hard_link(dir / "outside.txt", dir / "w/Cod/a.txt");
  write_file(dir / "w/a.txt", "the new letter");
  const RunResult r = run_corvos2(with({"/e"}, {"w/a.txt"}), dir.path());
  EXPECT_EQ(r.out, "ENCODE   : 'w/a.txt' - OK\n");
  EXPECT_EQ(content_of(dir / "outside.txt"), "a file outside the run");
  EXPECT_EQ(content_of(dir / "w/Cod/a.txt"), enc("the new letter"));
  EXPECT_EQ(status_of(dir / "w/Cod/a.txt").st_nlink, 1u);
  EXPECT_EQ(listing(dir / "w"), "Cod/ Cod/a.txt a.txt");
}

// A conversion that fails on a full disk keeps the earlier complete output of
// the same name whole: the new one was never under that name.
TEST(HostileFoldersEndToEnd, FailedConversionKeepsTheEarlierOutput) {
  ScratchDir dir;
  TmpfsMount cod(dir / "Cod", "size=256k,mode=0755");
  if (!cod.ok()) GTEST_SKIP() << cod.why_not();
  const std::string earlier = enc(sample(60000));
  write_file(dir / "Cod/a.txt", earlier);
  write_file(dir / "a.txt", std::string(300000, 'n'));
  const RunResult r = run_corvos2(with({"/e"}, {"a.txt"}), dir.path());
  EXPECT_EQ(r.out, "ENCODE   : 'a.txt' - ERROR\n");
  EXPECT_EQ(listing(dir / "Cod"), "a.txt");
  EXPECT_TRUE(content_of(dir / "Cod/a.txt") == earlier) << "the earlier output changed";
}

// A failed conversion removes its incomplete output, so a disk that it filled
// is free again for the next file of the run.
TEST(HostileFoldersEndToEnd, FailedConversionLeavesNoPartialOutput) {
  ScratchDir dir;
  TmpfsMount cod(dir / "Cod", "size=256k,mode=0755");
  if (!cod.ok()) GTEST_SKIP() << cod.why_not();
  write_file(dir / "big", sample(400000));
  write_file(dir / "small", sample(1000));
  const RunResult r = run_corvos2(with({"/e", "/m"}, {"big", "small"}), dir.path());
  EXPECT_EQ(r.out,
            "ENCODE   : 'big' - ERROR\n"
            "ENCODE   : 'small' - OK\n"
            "  CLEAN  : 'small' - OK\n"
            "  DELETE : 'small' - OK\n");
  EXPECT_EQ(listing(dir / "Cod"), "small");
  EXPECT_TRUE(content_of(dir / "Cod/small") == enc(sample(1000))) << "small's output differs";
  EXPECT_TRUE(content_of(dir / "big") == sample(400000)) << "the input big changed";
}

// Root converting a user's private file: the converted file stays the user's,
// in place (/o) and in "Cod".
TEST(HostileFoldersEndToEnd, RootKeepsTheOwnerOfAUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to convert another user's file";
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "/o" : "into Cod");
    ScratchDir dir;
    write_file(dir / "diary", "private");
    ASSERT_EQ(chown((dir / "diary").c_str(), other_uid, other_gid), 0);
    chmod_to(dir / "diary", 0600);
    std::vector<std::string> switches = {"/e"};
    if (replace) switches.push_back("/o");
    const RunResult r = run_corvos2(with(switches, {"diary"}), dir.path());
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    const fs::path out = replace ? dir / "diary" : dir / "Cod/diary";
    const struct stat st = status_of(out);
    EXPECT_EQ(st.st_uid, other_uid);
    EXPECT_EQ(st.st_gid, other_gid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(content_of(out), enc("private"));
  }
}

class LongName : public ::testing::TestWithParam<std::size_t> {};

// Names up to the file system's 255-byte limit are replaced in place: the
// temporary name beside them is shortened to fit.
TEST_P(LongName, IsReplacedInPlace) {
  ScratchDir dir;
  const std::string name(GetParam(), 'n');
  write_file(dir / name, "long named");
  const RunResult r = run_corvos2(with({"/e", "/o"}, {name}), dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("ENCODE   : '" + name + "' - OK\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("' => '" + name + "' - OK\n"), std::string::npos) << r.out;
  EXPECT_EQ(listing(dir.path()), name);
  EXPECT_EQ(content_of(dir / name), enc("long named"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LongName, ::testing::Range<std::size_t>(249, 256));

// In "Cod" too the output is born under a temporary name, which must fit.
TEST(HostileFoldersEndToEnd, LongestNameIsMovedIntoCod) {
  ScratchDir dir;
  const std::string name(255, 'n');
  write_file(dir / name, "long named");
  const RunResult r = run_corvos2(with({"/e", "/m"}, {name}), dir.path());
  EXPECT_EQ(r.out, "ENCODE   : '" + name + "' - OK\n  CLEAN  : '" + name + "' - OK\n  DELETE : '" +
                       name + "' - OK\n");
  EXPECT_EQ(listing(dir.path()), "Cod/ Cod/" + name);
  EXPECT_EQ(content_of(dir / "Cod" / name), enc("long named"));
}

// A folder its user may list but not search (mode 600): its files' status
// cannot be read, so they are not listed, and the run goes on. Root searches
// any folder, so the run is made as the second user.
TEST(HostileFoldersEndToEnd, FolderThatCannotBeSearched) {
  if (const std::string why = other_user_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path w = dir / "w";
  fs::create_directory(w);
  ASSERT_EQ(chown(w.c_str(), other_uid, other_gid), 0);
  ASSERT_TRUE(as_other_user([&] {
    return mkdir((w / "dir").c_str(), 0700) == 0 &&
           close(creat((w / "dir/z").c_str(), 0644)) == 0 &&
           chmod((w / "dir").c_str(), 0600) == 0 && close(creat((w / "b.txt").c_str(), 0644)) == 0;
  }));
  const RunResult r = run_corvos2_as_other_user(with({"/e"}, {"dir/*", "b.txt"}), w);
  EXPECT_EQ(r.out, "No such files 'dir/*'\nENCODE   : 'b.txt' - OK\n");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace testing_support
