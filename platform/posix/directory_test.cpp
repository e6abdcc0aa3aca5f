/*
 * Checks directory handles and what is asked through them: opening, status, making directories and
 * syncing. Each test builds a small tree in a scratch directory, opens a handle and asks by entry
 * name, so that the lookup starts from the opened directory and not from a path. Symbolic links
 * are the recurring case: a path given to open_directory may end in one, while an entry named
 * through a handle must not be followed.
 */
#include "platform/directory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/other_user.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(DirectoryHandle, KeepsTheDirectoryThatWasOpened) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "other");
  write_file(dir / "sub" / "x", "listed");
  fs::create_directory_symlink("sub", dir / "link");
  std::string back = (dir / "sub").string();
  // Backslashes must count as separators: a path such as "/a/sub" goes in as "\a\sub" and has to
  // open the same directory.
  for (char& c : back)
    if (c == '/') c = '\\';

  Directory sub = open_directory(back).value_or({});
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub.owner(), geteuid());
  EXPECT_TRUE(still_leads_to((dir / "sub").string(), sub));
  // A link the user typed.
  Directory via_link = open_directory((dir / "link").string()).value_or({});
  ASSERT_TRUE(via_link);
  EXPECT_EQ(via_link.id(), sub.id());

  // Swapped for a link to another directory: the handle still holds the
  // listed one, and the path no longer leads to it.
  fs::rename(dir / "sub", dir / "sub.orig");
  fs::create_directory_symlink("other", dir / "sub");
  EXPECT_FALSE(still_leads_to((dir / "sub").string(), sub));
  const auto st = status_without_following_links(sub, "x");
  ASSERT_TRUE(st);
  // The 6 bytes of "listed": x exists only in the renamed directory, so a lookup through the path,
  // which now leads to "other", would find nothing.
  EXPECT_EQ(st->size, 6u);
  // Removes only the link, not "other": a path with nothing at its end must answer false too.
  fs::remove(dir / "sub");
  EXPECT_FALSE(still_leads_to((dir / "sub").string(), sub));

  EXPECT_FALSE(open_directory((dir / "sub.orig" / "x").string()));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(open_directory((dir / "missing").string()));
  EXPECT_EQ(errno, ENOENT);
  CurrentDir here(dir.path());
  Directory current = open_directory("").value_or({});
  ASSERT_TRUE(current);
  EXPECT_TRUE(status_without_following_links(current, "other"));
}

TEST(DirectoryHandle, ChildNeverThroughALink) {
  ScratchDir dir;
  fs::create_directory(dir / "Cod");
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink("elsewhere", dir / "linked");
  write_file(dir / "file", "");
  Directory parent = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(parent);
  EXPECT_TRUE(open_child_directory(parent, "Cod"));
  // "linked" leads to a directory and is refused all the same. errno is cleared first, so that a
  // value left by an earlier call cannot pass for the reason.
  for (const char* name : {"linked", "file", "missing"}) {
    errno = 0;
    EXPECT_FALSE(open_child_directory(parent, name)) << name;
    EXPECT_NE(errno, 0) << name;
  }
}

TEST(Status, SaysWhatIsThereWithoutFollowingLinks) {
  ScratchDir dir;
  write_file(dir / "f", "hello");
  fs::permissions(dir / "f", fs::perms(0640));
  fs::create_hard_link(dir / "f", dir / "f2");
  fs::create_directory(dir / "d");
  fs::create_symlink("f", dir / "link");
  fs::create_symlink("d", dir / "dlink");
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
  Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);

  const auto f = status_without_following_links(d, "f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, FileKind::regular);
  EXPECT_EQ(f->permissions, 0640u);
  EXPECT_EQ(f->size, 5u);
  EXPECT_EQ(f->links, 2u);
  EXPECT_EQ(f->owner, geteuid());
  EXPECT_EQ(f->id, status_without_following_links(d, "f2")->id);
  EXPECT_FALSE(f->read_only());
  // 0x8000 marks a regular file and octal 0640 is 0x1a0, together 0x81a0.
  EXPECT_EQ(legacy_mode_word(*f), 0x81a0);

  EXPECT_EQ(status_without_following_links(d, "d")->kind, FileKind::directory);
  // If links were followed, "link" would be regular and "dlink" a directory. The FIFO is neither
  // by itself.
  for (const char* other : {"link", "dlink", "p"})
    EXPECT_EQ(status_without_following_links(d, other)->kind, FileKind::other) << other;
  const Result<FileStatus> missing = status_without_following_links(d, "missing");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  // Any write shows in the size or the times.
  const FileStatus before = *f;
  EXPECT_TRUE(unchanged_since(before, *status_without_following_links(d, "f")));
  // A chmod leaves the 5 bytes and the modification time alone, but changes the permission bits
  // and the status change time: that must count as a change too.
  fs::permissions(dir / "f", fs::perms(0600));
  EXPECT_FALSE(unchanged_since(before, *status_without_following_links(d, "f")));
}

TEST(Status, FolderThatCanBeListedButNotSearched) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "locked");
  write_file(dir / "locked" / "z", "z");
  // Read without search permission: the folder opens, but z in it cannot be looked up. The bits go
  // on last, since writing z needs search permission for anyone but root.
  fs::permissions(dir / "locked", fs::perms(0644));
  const std::string locked = (dir / "locked").string();
  // Root searches any folder: the refusal needs another user.
  const auto step = [&] {
    Directory d = open_directory(locked).value_or({});
    // A failed open must not pass for the refusal under test, which is the status call's.
    if (!d) return false;
    const Result<FileStatus> st = status_without_following_links(d, "z");
    return !st && st.error() == std::errc::permission_denied;
  };
  EXPECT_TRUE(getuid() == 0 ? testing_support::as_other_user(step) : step());
}

TEST(MakeDirectory, AnswersThreeWays) {
  ScratchDir dir;
  write_file(dir / "file", "");
  fs::create_directory(dir / "target");
  fs::create_directory_symlink("target", dir / "link");
  Directory d = open_directory(dir.path().string()).value_or({});
  ASSERT_TRUE(d);
  const Result<MadeDirectory> made = make_directory(d, "Cod");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, MadeDirectory::created);
  EXPECT_TRUE(fs::is_directory(dir / "Cod"));
  const Result<MadeDirectory> again = make_directory(d, "Cod");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, MadeDirectory::already_a_directory);
  // "link" leads to a directory, but the name itself is a link: following it would give
  // already_a_directory instead of file_exists.
  for (const char* taken : {"file", "link"}) {
    const Result<MadeDirectory> refused = make_directory(d, taken);
    EXPECT_FALSE(refused) << taken;
    EXPECT_EQ(refused.error(), std::errc::file_exists) << taken;
  }
  const Result<MadeDirectory> too_long = make_directory(d, std::string(300, 'n'));
  EXPECT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), std::errc::filename_too_long);
  EXPECT_EQ(sync(d), std::error_code());
}

}  // namespace
}  // namespace platform
