// The Windows side of the platform layer, on real files in a scratch folder:
// what the job relies on beyond what whole runs show.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"
#include "platform/path.h"
#include "platform/search.h"
#include "platform/windows/win32.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// The names matching_files finds, without what the listing saw of them.
std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern) {
  // The order is the listing's own, since nothing is sorted here. A listing that fails gives an
  // empty vector, just as one without a match does.
  std::vector<std::string> names;
  for (const MatchingFile f : matching_files(dir, pattern).value_or({})) names.emplace_back(f.name);
  return names;
}

// Google Test builds a new fixture for each test, so every test starts with a scratch folder of
// its own and an open handle to it.
class WindowsPlatform : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Declared after `scratch` because it opens that folder, and destroyed before it: the handle is
  // closed by the time the folder goes, as a folder held open cannot be removed.
  Directory dir = open_directory(scratch.path().string()).value_or({});
  // Wide paths for the direct Win32 calls, which set up or look at files without going through the
  // handle-based functions under test.
  std::wstring at(const std::string& name) const { return (scratch.path() / name).wstring(); }
};

// The length includes the last separator: in "C:\d\x" that is at index 4, which gives 5, and in
// "d/x" at index 1, which gives 2. "C:x" has no separator, so its two-character drive prefix
// counts instead.
TEST(WindowsPath, DrivePrefixStaysWithTheDirectoryPart) {
  EXPECT_EQ(dir_part_length("C:x"), 2u);
  EXPECT_EQ(dir_part_length("C:\\d\\x"), 5u);
  EXPECT_EQ(dir_part_length("d/x"), 2u);
  EXPECT_EQ(dir_part_length("x"), 0u);
}

// The file `sub\b` really exists, so its refusal cannot come from a missing file. The exact error
// matters for the same reason: invalid_argument says the name itself was turned down, whether or
// not it leads anywhere.
TEST_F(WindowsPlatform, NamesThatWouldLeaveTheFolderAreRefused) {
  ASSERT_TRUE(dir);
  write_file(scratch / "a", "a");
  CreateDirectoryW(at("sub").c_str(), nullptr);
  write_file(scratch / "sub" / "b", "b");
  for (const char* name : {"sub\\b", "sub/b", "..", ".", "", "a:stream", "C:a"}) {
    SCOPED_TRACE(name);
    const Result<Fd> in = open_input(dir, name, false);
    EXPECT_FALSE(in);
    EXPECT_EQ(in.error(), std::errc::invalid_argument);
    EXPECT_FALSE(status_without_following_links(dir, name));
  }
  // An error code is true when it holds an error, so this expects the removal to fail. The read
  // after it shows that naming a stream of `a` did not cost `a` its contents.
  EXPECT_TRUE(remove_entry(dir, "a:stream"));
  EXPECT_EQ(read_file(scratch / "a"), "a");
}

// Both Win32 calls return zero on failure. `held` has to stay alive across them, since it is the
// open handle that blocks the rename and the removal.
TEST_F(WindowsPlatform, AFolderHeldOpenCannotBeRenamedOrRemoved) {
  ASSERT_TRUE(dir);
  CreateDirectoryW(at("held").c_str(), nullptr);
  const Directory held = open_child_directory(dir, "held").value_or({});
  ASSERT_TRUE(held);
  EXPECT_FALSE(MoveFileW(at("held").c_str(), at("moved").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(at("held").c_str()));
  EXPECT_TRUE(still_leads_to((scratch / "held").string(), held));
}

// Null security attributes give the folder a default descriptor, whose owner comes from the token
// of this process.
TEST_F(WindowsPlatform, AFolderThisUserMadeIsTrusted) {
  ASSERT_TRUE(CreateDirectoryW(at("mine").c_str(), nullptr));
  const Directory mine = open_child_directory(dir, "mine").value_or({});
  ASSERT_TRUE(mine);
  EXPECT_TRUE(owned_by_trusted_user(mine, dir));
}

// Each open_input makes a handle of its own, and the locks conflict between handles even inside
// one process, so no second process is needed. Success is an empty error code, hence the
// ASSERT_FALSE and EXPECT_FALSE around calls that should work.
TEST_F(WindowsPlatform, LocksOfOtherHandlesConflictAtOnce) {
  write_file(scratch / "f", "data");
  const Result<Fd> first = open_input(dir, "f", true);
  const Result<Fd> second = open_input(dir, "f", true);
  ASSERT_TRUE(first && second);
  ASSERT_FALSE(lock_whole_file(*first, LockKind::shared));
  EXPECT_FALSE(lock_whole_file(*second, LockKind::shared)) << "readers share";
  const Result<Fd> third = open_input(dir, "f", true);
  ASSERT_TRUE(third);
  // The first two handles keep their shared locks until the test ends, so a lock call that waited
  // would never return. The error must come back immediately.
  EXPECT_EQ(lock_whole_file(*third, LockKind::exclusive),
            std::errc::resource_unavailable_try_again);
}

TEST_F(WindowsPlatform, RenamesReplaceOnlyWhenAsked) {
  write_file(scratch / "from", "new");
  write_file(scratch / "to", "old");
  EXPECT_TRUE(rename_no_replace(dir, "from", "to"));
  // Reads the thread's last error a second time, after rename_no_replace has returned. That works
  // because rename_in closes its handle through close_keeping_error; another Win32 call placed in
  // between could overwrite the value.
  EXPECT_TRUE(name_taken(win32::last_win32_error()));
  EXPECT_EQ(read_file(scratch / "to"), "old");
  EXPECT_EQ(rename_replacing(dir, "from", "to"), std::error_code());
  EXPECT_EQ(read_file(scratch / "to"), "new");
  EXPECT_FALSE(status_without_following_links(dir, "from"));
}

// Each refusal has its own cause: the attribute for `ro`, a different identity for `other`, the
// kind of entry for `d`, which is refused even with its own id, and a failed open for `missing`. A
// folder gets as far as the status check because the open does not demand a non-directory.
TEST_F(WindowsPlatform, RemovalChecksTheFileItDeletes) {
  write_file(scratch / "ro", "keep");
  SetFileAttributesW(at("ro").c_str(), FILE_ATTRIBUTE_READONLY);
  write_file(scratch / "other", "keep");
  CreateDirectoryW(at("d").c_str(), nullptr);
  const auto ro = status_without_following_links(dir, "ro");
  const auto d = status_without_following_links(dir, "d");
  ASSERT_TRUE(ro && d);
  EXPECT_TRUE(ro->read_only());
  EXPECT_EQ(remove_unless_read_only(dir, "ro", ro->id), Removal::read_only);
  EXPECT_EQ(remove_unless_read_only(dir, "other", ro->id), Removal::not_that_file);
  EXPECT_EQ(remove_unless_read_only(dir, "d", d->id), Removal::not_that_file);
  EXPECT_EQ(remove_unless_read_only(dir, "missing", ro->id), Removal::failed);
  EXPECT_EQ(read_file(scratch / "ro"), "keep");
  EXPECT_EQ(read_file(scratch / "other"), "keep");
  // Windows refuses an ordinary delete of a read-only file, so the attribute is cleared before the
  // scratch folder is cleaned up.
  SetFileAttributesW(at("ro").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsPlatform, ADeletedInputFreesItsNameWhileStillOpen) {
  write_file(scratch / "in", "input");
  const Fd in = open_input(dir, "in", true).value_or(Fd());
  ASSERT_TRUE(in);
  const auto st = status_of_open_file(in);
  ASSERT_TRUE(st);
  ASSERT_EQ(remove_unless_read_only(dir, "in", st->id), Removal::removed);
  // Without a name, it is wiped through the descriptor still open.
  EXPECT_TRUE(has_no_name(in));
  EXPECT_EQ(seek_to_start(in), std::error_code());
  // Five zero bytes cover the five bytes of "input" exactly. The literal's length must be passed,
  // since its first byte would end a C string.
  EXPECT_FALSE(write_all(in, "\0\0\0\0\0", 5));
  EXPECT_EQ(sync(in), std::error_code());
  TemporaryFile out = create_temporary_file(dir, "in").value_or(TemporaryFile());
  ASSERT_TRUE(out.fd);
  ASSERT_FALSE(write_all(out.fd, "output", 6));
  ASSERT_EQ(out.fd.close(), std::error_code());
  // The rename may not replace anything, so it succeeds only if the name is already free while
  // `in` is still open.
  EXPECT_EQ(rename_no_replace(dir, out.name, "in"), std::error_code());
  EXPECT_EQ(read_file(scratch / "in"), "output");
}

// An output waits marked for deletion: it goes when its last handle closes,
// unless it was kept first.
TEST_F(WindowsPlatform, AnOutputGoesWithTheProcessUntilKept) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    TemporaryFile out = create_output_file(dir, "out", 0600).value_or(TemporaryFile());
    ASSERT_TRUE(out.fd);
    ASSERT_TRUE(out.goes_with_process);
    ASSERT_FALSE(write_all(out.fd, "output", 6));
    if (kept) {
      ASSERT_EQ(keep_after_process(out), std::error_code());
      EXPECT_FALSE(out.goes_with_process);
    }
    const std::string name = out.name;
    // Closing the only handle stands in for the end of the process, when the system closes
    // whatever handles are left.
    ASSERT_EQ(out.fd.close(), std::error_code());
    EXPECT_EQ(static_cast<bool>(status_without_following_links(dir, name)), kept);
    if (kept) {
      EXPECT_EQ(read_file(scratch / name), "output");
    }
  }
}

// With /o the copy takes the name of the input, which is held open, in one
// step where the system can, and the input is then without a name; a name
// that leads to another file by then is left as it is.
TEST_F(WindowsPlatform, TheCopyTakesTheNameOfTheOpenInput) {
  write_file(scratch / "in", "input");
  const Fd in = open_input(dir, "in", true).value_or(Fd());
  ASSERT_TRUE(in);
  const auto st = status_of_open_file(in);
  ASSERT_TRUE(st);
  TemporaryFile out = create_output_file(dir, "in", 0600).value_or(TemporaryFile());
  ASSERT_TRUE(out.fd);
  ASSERT_FALSE(write_all(out.fd, "output", 6));
  // The deletion mark has to go first: replace_expected opens the output again by its temporary
  // name, and a file marked for deletion cannot be opened.
  ASSERT_EQ(keep_after_process(out), std::error_code());
  write_file(scratch / "other", "other");
  const auto other = status_without_following_links(dir, "other");
  ASSERT_TRUE(other);
  // Passing the id of `other` plays the case where the name no longer leads to the expected file.
  // The refusal comes before the output is even opened, so the same output serves for the second
  // call.
  EXPECT_EQ(replace_expected(dir, out.name, "in", other->id), Replacement::not_that_file);
  EXPECT_EQ(read_file(scratch / "in"), "input");
  ASSERT_EQ(replace_expected(dir, out.name, "in", st->id), Replacement::replaced);
  ASSERT_EQ(out.fd.close(), std::error_code());
  EXPECT_EQ(read_file(scratch / "in"), "output");
  EXPECT_FALSE(status_without_following_links(dir, out.name)) << "the temporary name stays";
  EXPECT_TRUE(has_no_name(in));
  // Its bytes are still there to be wiped through the descriptor.
  char back[5] = {};
  ASSERT_EQ(seek_to_start(in), std::error_code());
  EXPECT_EQ(read_some(in, back, 5).value_or(0), 5u);
  EXPECT_EQ(std::string(back, 5), "input");
  ASSERT_EQ(sync(dir), std::error_code()) << "a folder is flushed";
}

// The suffix is tried with '0' first and then with 'a' to 'z', 27 names for one base and process.
// The first two files take '0' and 'a', the loop fills the other 25, and the next request must
// fail with a name-taken error instead of reusing a file.
TEST_F(WindowsPlatform, TemporaryFilesAreNewAndTheirOwn) {
  TemporaryFile first = create_temporary_file(dir, "x").value_or(TemporaryFile());
  ASSERT_TRUE(first.fd);
  EXPECT_EQ(first.name, "x_" + temp_suffix(GetCurrentProcessId(), '0'));
  TemporaryFile second = create_temporary_file(dir, "x").value_or(TemporaryFile());
  ASSERT_TRUE(second.fd);
  EXPECT_EQ(second.name, "x_" + temp_suffix(GetCurrentProcessId(), 'a'));
  for (char c : std::string("bcdefghijklmnopqrstuvwxyz"))
    write_file(scratch / ("x_" + temp_suffix(GetCurrentProcessId(), c)), "taken");
  const Result<TemporaryFile> none = create_temporary_file(dir, "x");
  EXPECT_FALSE(none);
  EXPECT_TRUE(name_taken(none.error()));
}

TEST_F(WindowsPlatform, StatusTellsLinksIdentityAndTheReadOnlyAttribute) {
  write_file(scratch / "a", "abc");
  ASSERT_TRUE(CreateHardLinkW(at("b").c_str(), at("a").c_str(), nullptr));
  const auto a = status_without_following_links(dir, "a");
  const auto b = status_without_following_links(dir, "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kind, FileKind::regular);
  EXPECT_EQ(a->size, 3u);
  EXPECT_EQ(a->links, 2u);
  EXPECT_TRUE(a->id == b->id);
  EXPECT_FALSE(a->read_only());
  // A regular file gives 0x8000, and the writable permissions 0666 are 0x1b6 in hexadecimal,
  // together 0x81b6.
  EXPECT_EQ(legacy_mode_word(*a), 0x81b6) << "as the C library's stat says";

  Result<Fd> fd = open_input(dir, "a", true);
  ASSERT_TRUE(fd);
  // The descriptor is opened for update while the file is still writable; once the attribute is
  // set, such an open is refused, as the next lines check.
  ASSERT_EQ(set_permissions(*fd, 0444), std::error_code());
  ASSERT_EQ(fd->close(), std::error_code());
  EXPECT_TRUE(GetFileAttributesW(at("a").c_str()) & FILE_ATTRIBUTE_READONLY);
  const Result<Fd> written = open_input(dir, "a", true);
  EXPECT_FALSE(written) << "never written";
  EXPECT_EQ(written.error(), std::errc::permission_denied);
  EXPECT_TRUE(open_input(dir, "a", false)) << "still read";
  SetFileAttributesW(at("a").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Hidden and system files are passed over by a wildcard, but a hidden one is found when named in
// full. A folder is left out even then. `b.txt` is created before `a.txt`, so the expected order
// is not that of creation.
TEST_F(WindowsPlatform, ListingLeavesOutHiddenSystemAndFolders) {
  for (const char* n : {"b.txt", "a.txt", "h.txt", "s.txt"}) write_file(scratch / n, n);
  SetFileAttributesW(at("h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(at("s.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
  CreateDirectoryW(at("d.txt").c_str(), nullptr);
  EXPECT_EQ(matching_names(dir, "*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(matching_names(dir, "h.txt"), (std::vector<std::string>{"h.txt"})) << "named";
  EXPECT_TRUE(matching_names(dir, "d.txt").empty());
}

// What the callers ask of a Win32 error, one bit per predicate.
enum Says : unsigned {
  // Also the expected answer for codes that none of the predicates may claim, such as a sharing
  // violation, which must not pass for a refused permission.
  nothing = 0,
  taken = 1 << 0,
  missing = 1 << 1,
  refused = 1 << 2,  // not_permitted, and so refused_for_writing
  full = 1 << 3,
  descriptors = 1 << 4,  // out_of_descriptors, and so out_of_resources
  memory = 1 << 5,       // out_of_resources only
  gone = 1 << 6,
};

// One row of the table: the code, its spelling for the test's name, and the exact set of bits
// expected.
struct Mapped {
  DWORD win32;
  const char* name;
  unsigned says;
};

// Running out of descriptors also counts as running out of resources, so `memory` is set only when
// the narrower predicate is false. ERROR_TOO_MANY_OPEN_FILES thus gives 16 alone, not 16 and 32
// together.
unsigned what_predicates_say(const std::error_code& e) {
  unsigned says = nothing;
  if (name_taken(e)) says |= taken;
  if (not_found(e)) says |= missing;
  if (not_permitted(e)) says |= refused;
  if (no_space(e)) says |= full;
  if (out_of_descriptors(e)) says |= descriptors;
  if (out_of_resources(e) && !out_of_descriptors(e)) says |= memory;
  if (reader_gone(e)) says |= gone;
  return says;
}

class Win32Error : public ::testing::TestWithParam<Mapped> {};

// Comparing the whole mask also catches a predicate that answers yes when it should not. The two
// broader predicates have no bit of their own, so they are checked against the bits that imply
// them.
TEST_P(Win32Error, AnswersEachPredicateAsItsMeaning) {
  const std::error_code e = win32::error_for(GetParam().win32);
  EXPECT_EQ(what_predicates_say(e), GetParam().says);
  EXPECT_EQ(refused_for_writing(e), (GetParam().says & refused) != 0);
  EXPECT_EQ(out_of_resources(e), (GetParam().says & (descriptors | memory)) != 0);
}

// The # operator takes the argument as spelled, before expansion, so the name reads
// ERROR_FILE_EXISTS and not its number.
#define MAPPED(code, says) (Mapped{code, #code, says})
// The last argument names each test after its code, so a code may appear only once: Google Test
// rejects duplicate parameter names.
INSTANTIATE_TEST_SUITE_P(
    Codes, Win32Error,
    ::testing::Values(
        MAPPED(ERROR_FILE_EXISTS, taken), MAPPED(ERROR_ALREADY_EXISTS, taken),
        MAPPED(ERROR_FILE_NOT_FOUND, missing), MAPPED(ERROR_PATH_NOT_FOUND, missing),
        MAPPED(ERROR_INVALID_DRIVE, missing), MAPPED(ERROR_BAD_NETPATH, missing),
        MAPPED(ERROR_BAD_PATHNAME, missing), MAPPED(ERROR_INVALID_NAME, missing),
        MAPPED(ERROR_ACCESS_DENIED, refused), MAPPED(ERROR_WRITE_PROTECT, refused),
        MAPPED(ERROR_PRIVILEGE_NOT_HELD, refused), MAPPED(ERROR_DISK_FULL, full),
        MAPPED(ERROR_HANDLE_DISK_FULL, full), MAPPED(ERROR_TOO_MANY_OPEN_FILES, descriptors),
        MAPPED(ERROR_NOT_ENOUGH_MEMORY, memory), MAPPED(ERROR_OUTOFMEMORY, memory),
        MAPPED(ERROR_NOT_ENOUGH_QUOTA, memory), MAPPED(ERROR_NO_SYSTEM_RESOURCES, memory),
        MAPPED(ERROR_NONPAGED_SYSTEM_RESOURCES, memory),
        MAPPED(ERROR_PAGED_SYSTEM_RESOURCES, memory), MAPPED(ERROR_COMMITMENT_LIMIT, memory),
        MAPPED(ERROR_NO_DATA, gone), MAPPED(ERROR_PIPE_NOT_CONNECTED, gone),
        MAPPED(ERROR_BROKEN_PIPE, gone), MAPPED(ERROR_SHARING_VIOLATION, nothing),
        MAPPED(ERROR_LOCK_VIOLATION, nothing), MAPPED(ERROR_DIRECTORY, nothing),
        MAPPED(ERROR_INVALID_PARAMETER, nothing), MAPPED(ERROR_GEN_FAILURE, nothing)),
    [](const ::testing::TestParamInfo<Mapped>& info) { return std::string(info.param.name); });
#undef MAPPED

}  // namespace
}  // namespace platform
