/*
 * Exercises creating, naming, renaming, exchanging and removing directory entries against a real
 * scratch folder, so the kernel's own answers decide each result. Tests open the folder once as a
 * handle, act through it by bare name, then look at the outcome by full path with std::filesystem
 * and the support helpers. Single scenarios share one fixture, while the two checks that depend on
 * what sits under a name run as tables, one row for each state of that name. Counting the folder's
 * entries afterwards shows whether a temporary name was left behind.
 */
#include "platform/directory_entries.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::perms_of;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// The umask belongs to the whole process, so the destructor puts the old one back for later tests.
// 022 is chosen because it lets a wrong mode show: a file created with 0666 would come out as
// 0644, while under 077 it would come out as 0600 and pass unnoticed.
struct Umask {
  mode_t old = umask(022);
  ~Umask() { umask(old); }
};

// The order of the members matters: `d` is opened from the path of `dir`, so `dir` must be
// declared first, and being destroyed last it outlives the handle.
class Entries : public ::testing::Test {
 protected:
  // A folder that could not be opened leaves `d` empty through value_or; a fatal failure here
  // keeps the test body from running with it.
  void SetUp() override { ASSERT_TRUE(d); }
  ScratchDir dir;
  Directory d = open_directory(dir.path().string()).value_or({});
};

TEST_F(Entries, TemporaryFileIsNewAndItsOwnersAlone) {
  Umask u;
  const unsigned long pid = static_cast<unsigned long>(getpid());
  TemporaryFile t = create_temporary_file(d, "out.bin").value_or(TemporaryFile());
  ASSERT_TRUE(t.fd);
  EXPECT_EQ(t.name, "out.bin_" + temp_suffix(pid, '0'));
  EXPECT_EQ(perms_of(dir / t.name), 0600u);

  // Names taken, even by a dangling link, are passed over and never followed.
  fs::create_symlink("created-through-link", dir / ("out.bin_" + temp_suffix(pid, 'a')));
  TemporaryFile second = create_temporary_file(d, "out.bin").value_or(TemporaryFile());
  ASSERT_TRUE(second.fd);
  EXPECT_EQ(second.name, "out.bin_" + temp_suffix(pid, 'b'));
  // exists() follows links, so it would find the target had the create gone through the dangling
  // link. O_CREAT with O_EXCL answers EEXIST for a link, whether or not its target is there.
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));

  // The names are tried as '0', then 'a' to 'z'. '0' and 'b' were created above and 'a' is the
  // link, so filling 'c' to 'z' leaves none free, and the last "taken" error is what the caller
  // gets.
  for (char c = 'c'; c <= 'z'; ++c) write_file(dir / ("out.bin_" + temp_suffix(pid, c)), "");
  const Result<TemporaryFile> none = create_temporary_file(d, "out.bin");
  EXPECT_FALSE(none);
  EXPECT_TRUE(name_taken(none.error()));
}

// An output has no name until it is complete, then takes its name without
// replacing anything unless asked to, and then in one step; one that never
// gets a name leaves nothing behind.
TEST_F(Entries, OutputFileIsNamedOnlyWhenAskedAndReplacesOnlyWhenAsked) {
  // Counts whatever names there are, so a leftover shows without the test knowing what it is
  // called; the iterator skips "." and "..".
  auto entries = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
    return n;
  };
  auto write = [](const TemporaryFile& t, const std::string& bytes) {
    ASSERT_EQ(::write(t.fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  {
    TemporaryFile abandoned = create_output_file(d, "gone", 0600).value_or(TemporaryFile());
    ASSERT_TRUE(abandoned.fd);
  }
  EXPECT_EQ(entries(), 0u) << "an output closed without a name left an entry";

  TemporaryFile t = create_output_file(d, "out", 0600).value_or(TemporaryFile());
  ASSERT_TRUE(t.fd);
  write(t, "new");
  if (!t.named()) {
    EXPECT_EQ(entries(), 0u);
    // It carries the route that names it, which its naming asks of nothing
    // else (another thread may name it while files are created in `d`).
    EXPECT_NE(t.route, Directory::NamingRoute::unavailable);
    EXPECT_EQ(t.route, d.naming_route());
  }
  // Read before the naming, which may change `t`: an unnamed file going to a free name answers
  // linked, a file that already has a temporary name answers renamed.
  const bool unnamed = !t.named();
  const Result<Naming> linked = give_final_name(d, t, "out", Replacing::no);
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(*linked, unnamed ? Naming::linked : Naming::renamed);
  if (t.fd) {
    EXPECT_FALSE(t.fd.close());
  }
  EXPECT_EQ(read_file(dir / "out"), "new");

  write_file(dir / "earlier", "earlier");
  // A second name for the same file tells the two ways of replacing apart: a rename over "earlier"
  // changes one entry only, while writing into the file would show under both names.
  fs::create_hard_link(dir / "earlier", dir / "earlier-other-link");
  TemporaryFile u = create_output_file(d, "earlier", 0600).value_or(TemporaryFile());
  ASSERT_TRUE(u.fd);
  write(u, "newer");
  // A refused naming leaves `u` as it was, still open and with its content, so the same file can
  // be named again below with replacing allowed.
  EXPECT_TRUE(name_taken(give_final_name(d, u, "earlier", Replacing::no).error()));
  EXPECT_EQ(read_file(dir / "earlier"), "earlier");
  const Result<Naming> replaced = give_final_name(d, u, "earlier", Replacing::yes);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(*replaced, Naming::renamed) << "replacing passes through a temporary name";
  if (u.fd) {
    EXPECT_FALSE(u.fd.close());
  }
  EXPECT_EQ(read_file(dir / "earlier"), "newer");
  EXPECT_EQ(read_file(dir / "earlier-other-link"), "earlier") << "replaced, never written through";
  // The three are "out", "earlier" and "earlier-other-link"; the temporary name used on the way
  // went with the rename.
  EXPECT_EQ(entries(), 3u) << "a temporary name was left";
}

TEST_F(Entries, TemporaryNameFitsTheNameLimit) {
  const std::size_t limit = name_limit(d);
  // The sizes are unsigned, so a tiny limit would wrap around in the subtractions below.
  ASSERT_GE(limit, 14u);
  std::string accented;
  while (accented.size() < limit) accented += "\xc3\xa9";  // two bytes each
  // An underscore and the suffix take 7 bytes. With a limit of 255, a base of 248 just fits, 249
  // is the first to be cut, and 255 loses 7 bytes; the accented one grows by twos to 256, past the
  // limit itself.
  for (const std::string& base : {std::string(limit - 7, 'n'), std::string(limit - 6, 'n'),
                                  std::string(limit, 'n'), accented}) {
    TemporaryFile t = create_temporary_file(d, base).value_or(TemporaryFile());
    ASSERT_TRUE(t.fd) << base.size() << ": " << std::strerror(errno);
    EXPECT_LE(t.name.size(), limit);
    const std::string stem = t.name.substr(0, t.name.size() - 7);
    EXPECT_EQ(base.compare(0, stem.size(), stem), 0);
    // One byte below limit - 7 is allowed because a cut may have to step back over half a
    // character: with a limit of 254, 247 bytes would split a two-byte one, so 246 stay.
    EXPECT_GE(stem.size(), limit - 8) << "cut no more than needed";
    if (base == accented) {
      EXPECT_EQ(stem.size() % 2, 0u) << "never inside a character";
    }
  }
}

TEST_F(Entries, InputNeverThroughALinkNorWaitingForAFifo) {
  write_file(dir / "f", "abc");
  fs::create_symlink("f", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const Result<Fd> in = open_input(d, "f", false);
  ASSERT_TRUE(in) << in.error().message();
  char buf[4];
  const Result<std::size_t> got = read_some(*in, buf, sizeof buf);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, 3u);
  // write_all returns an error code, so true means that it failed, as it must on a descriptor
  // opened with O_RDONLY.
  EXPECT_TRUE(write_all(*in, "x", 1)) << "read-only unless asked";
  const Result<Fd> update = open_input(d, "f", true);
  ASSERT_TRUE(update) << update.error().message();
  EXPECT_FALSE(write_all(*update, "A", 1));
  // Opening for update neither truncates nor appends: the one byte lands at offset 0 and "bc"
  // stays.
  EXPECT_EQ(read_file(dir / "f"), "Abc");
  const Result<Fd> link = open_input(d, "link", false);
  EXPECT_FALSE(link);
  // O_NOFOLLOW makes openat fail with ELOOP when the last component is a link, even though this
  // one leads to a regular file.
  EXPECT_EQ(link.error(), std::errc::too_many_symbolic_link_levels);
  const Result<Fd> fifo = open_input(d, "fifo", false);
  ASSERT_TRUE(fifo) << fifo.error().message();
  // A FIFO without a writer opens at once instead of being refused, so a caller that wants a
  // regular file has to check the kind afterwards.
  EXPECT_EQ(status_of_open_file(*fifo)->kind, FileKind::other);
}

TEST_F(Entries, RenameReplacingNeverWritesThroughOtherNames) {
  write_file(dir / "new", "new");
  write_file(dir / "outside", "earlier");
  fs::create_hard_link(dir / "outside", dir / "out");
  ASSERT_EQ(rename_replacing(d, "new", "out"), std::error_code());
  EXPECT_EQ(read_file(dir / "out"), "new");
  EXPECT_EQ(read_file(dir / "outside"), "earlier");
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(Entries, RenameNoReplaceKeepsBoth) {
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  // The answer is the same by either route: renameat2 with RENAME_NOREPLACE and the linkat
  // fallback both report EEXIST for a taken name.
  EXPECT_EQ(rename_no_replace(d, "a", "b"), std::errc::file_exists);
  EXPECT_EQ(read_file(dir / "a"), "A");
  EXPECT_EQ(read_file(dir / "b"), "B");
  ASSERT_EQ(rename_no_replace(d, "a", "c"), std::error_code());
  EXPECT_EQ(read_file(dir / "c"), "A");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(Entries, RemovesOnlyTheExpectedWritableFile) {
  write_file(dir / "f", "x");
  write_file(dir / "ro", "x");
  write_file(dir / "other", "x");
  fs::permissions(dir / "ro", fs::perms(0444));
  const FileId f = status_without_following_links(d, "f")->id;
  const FileId ro = status_without_following_links(d, "ro")->id;
  EXPECT_EQ(remove_unless_read_only(d, "other", f), Removal::not_that_file);
  // The kernel would allow this removal, since unlinking needs write permission on the folder and
  // not on the file; the refusal comes from the check made before unlinkat.
  EXPECT_EQ(remove_unless_read_only(d, "ro", ro), Removal::read_only);
  EXPECT_EQ(remove_unless_read_only(d, "f", f), Removal::removed);
  EXPECT_EQ(remove_unless_read_only(d, "f", f), Removal::failed);
  // The name is gone, so the status call fails and unlinkat is not reached; errno has to be looked
  // at before another call can change it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(fs::exists(dir / "other"));
  EXPECT_TRUE(fs::exists(dir / "ro"));

  fs::create_symlink("missing", dir / "dangling");
  EXPECT_EQ(remove_entry(d, "dangling"), std::error_code());
  EXPECT_EQ(remove_entry(d, "dangling"), std::errc::no_such_file_or_directory);
}

// What move_aside moves is what it checks: the expected file goes aside; a
// file that has taken the name since, a read-only one, a link and a missing
// name stay as they were, and nothing is left under a temporary name.
struct AsideCase {
  const char* name;
  // What the test puts under "in" after noting the input's id and before calling move_aside.
  enum class Under { expected, another_file, read_only, link, nothing } under;
  Removal answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const AsideCase& c, std::ostream* os) { *os << c.name; }

class MoveAside : public ::testing::TestWithParam<AsideCase> {
 protected:
  ScratchDir dir;
  Directory d = open_directory(dir.path().string()).value_or({});
};

TEST_P(MoveAside, MovesOnlyTheExpectedFile) {
  using Under = AsideCase::Under;
  const AsideCase& c = GetParam();
  ASSERT_TRUE(d);
  write_file(dir / "in", "input");
  const FileId expected = status_without_following_links(d, "in").value_or(FileStatus{}).id;
  switch (c.under) {
    case Under::expected: break;
    case Under::another_file:
      // Swapped: the input moved away and another file put under its name.
      fs::rename(dir / "in", dir / "moved");
      // The input lives on under "moved", so its inode number is still in use and the new file
      // cannot be given the same one and pass for the input.
      write_file(dir / "in", "another");
      break;
    case Under::read_only: fs::permissions(dir / "in", fs::perms(0444)); break;
    case Under::link:
      fs::rename(dir / "in", dir / "moved");
      // The link leads to the expected file itself, so a check that followed it would accept it;
      // the status must describe the link.
      fs::create_symlink("moved", dir / "in");
      break;
    case Under::nothing: fs::remove(dir / "in"); break;
  }
  std::string aside;
  EXPECT_EQ(move_aside(d, "in", expected, aside), c.answer);
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++names;
  if (c.answer == Removal::removed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "in")));
    EXPECT_EQ(read_file(dir / aside), "input");
    EXPECT_EQ(names, 1u);
    return;
  }
  const bool moved_away = c.under == Under::another_file || c.under == Under::link;
  // "moved" adds one to whatever is under "in": 2 for another_file and link, 1 for read_only, 0
  // for nothing. One more would be the aside name, left because the move back did not happen.
  EXPECT_EQ(names, (c.under == Under::nothing ? 0u : 1u) + (moved_away ? 1u : 0u))
      << "a temporary name was left";
  if (c.under == Under::another_file) {
    EXPECT_EQ(read_file(dir / "in"), "another");
  } else if (c.under == Under::read_only) {
    EXPECT_EQ(read_file(dir / "in"), "input");
  } else if (c.under == Under::link) {
    EXPECT_TRUE(fs::is_symlink(dir / "in"));
  }
}

// The last argument names each test after its row. GoogleTest takes only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Rows, MoveAside,
    ::testing::Values(AsideCase{"expected", AsideCase::Under::expected, Removal::removed},
                      AsideCase{"another_file", AsideCase::Under::another_file,
                                Removal::not_that_file},
                      AsideCase{"read_only", AsideCase::Under::read_only, Removal::read_only},
                      AsideCase{"link", AsideCase::Under::link, Removal::not_that_file},
                      AsideCase{"nothing", AsideCase::Under::nothing, Removal::failed}),
    [](const auto& info) { return std::string(info.param.name); });

// What replace_expected exchanges away is what it checks: the expected input
// gives its name to the output; a file swapped in meanwhile, a folder or a
// link under the name keep it, and the output keeps its own.
struct ReplaceCase {
  const char* name;
  enum class Under { expected, another_file, folder, link, nothing } under;
  Replacement answer;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceExpected : public ::testing::TestWithParam<ReplaceCase> {
 protected:
  ScratchDir dir;
  Directory d = open_directory(dir.path().string()).value_or({});
};

TEST_P(ReplaceExpected, ReplacesOnlyTheExpectedFile) {
  using Under = ReplaceCase::Under;
  const ReplaceCase& c = GetParam();
  ASSERT_TRUE(d);
  write_file(dir / "in", "input");
  write_file(dir / "out_tmp", "output");
  // Taken before the switch changes the name, as a caller would have noted its input before
  // working on it.
  const FileId expected = status_without_following_links(d, "in").value_or(FileStatus{}).id;
  switch (c.under) {
    case Under::expected: break;
    case Under::another_file:
      fs::rename(dir / "in", dir / "moved");
      write_file(dir / "in", "another");
      break;
    case Under::folder:
      fs::rename(dir / "in", dir / "moved");
      // An exchange takes a folder as readily as a file, so the kind has to be checked as well,
      // and the second exchange gives the folder its name back.
      fs::create_directory(dir / "in");
      break;
    case Under::link:
      fs::rename(dir / "in", dir / "moved");
      fs::create_symlink("moved", dir / "in");
      break;
    case Under::nothing: fs::remove(dir / "in"); break;
  }
  EXPECT_EQ(replace_expected(d, "out_tmp", "in", expected), c.answer);
  if (c.answer == Replacement::replaced) {
    EXPECT_EQ(read_file(dir / "in"), "output");
    // Holds where renameat2 can exchange: both names survive and the caller still has the input to
    // remove. The plain rename used otherwise would leave nothing under "out_tmp".
    EXPECT_EQ(read_file(dir / "out_tmp"), "input") << "the input, exchanged away";
    return;
  }
  EXPECT_EQ(read_file(dir / "out_tmp"), "output") << "the output keeps its own name";
  if (c.under == Under::another_file) {
    EXPECT_EQ(read_file(dir / "in"), "another");
  } else if (c.under == Under::folder) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "in")));
  } else if (c.under == Under::link) {
    EXPECT_TRUE(fs::is_symlink(dir / "in"));
  } else {
    // symlink_status does not follow links, so even a dangling link left under "in" would count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "in")));
  }
}

// In the "nothing" row the exchange fails because both names must exist, so no file is moved and
// the answer is failed, not not_that_file.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceExpected,
    ::testing::Values(ReplaceCase{"expected", ReplaceCase::Under::expected, Replacement::replaced},
                      ReplaceCase{"another_file", ReplaceCase::Under::another_file,
                                  Replacement::not_that_file},
                      ReplaceCase{"folder", ReplaceCase::Under::folder, Replacement::not_that_file},
                      ReplaceCase{"link", ReplaceCase::Under::link, Replacement::not_that_file},
                      ReplaceCase{"nothing", ReplaceCase::Under::nothing, Replacement::failed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
