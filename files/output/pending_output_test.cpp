// A pending output's ways out of the job, in a real temporary folder: what
// each leaves under which name once the output is gone.
#include "files/output/pending_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/file_status.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::content_of;
using testing_support::ScratchDir;
using testing_support::write_file;

#ifdef _WIN32
// What `fd` holds, read from its start.
std::string read_through(const platform::Fd& fd) {
  if (platform::seek_to_start(fd)) return "(cannot seek)";
  std::string bytes;
  char buf[256];
  for (;;) {
    const platform::Result<std::size_t> got = platform::read_some(fd, buf, sizeof buf);
    if (!got || *got == 0) return bytes;
    bytes.append(buf, *got);
  }
}
#endif

class PendingOutputExits : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "in", "input");
    folder = platform::open_directory(dir.path().string()).value_or({});
    ASSERT_TRUE(folder);
  }

  // An output made beside "in", holding "output", under a temporary name
  // (where it was born without one, linked under one), as /o has it before
  // it takes the input's place.
  void make_named(PendingOutput& out) {
    ASSERT_FALSE(out.create(folder, "in", 0600));
    ASSERT_FALSE(platform::write_all(out.fd(), "output", 6));
    ASSERT_FALSE(out.link_under_temporary_name("in"));
    ASSERT_TRUE(out.has_name());
    ASSERT_TRUE(fs::exists(dir / out.name()));
  }

  platform::FileId id_of(const std::string& name) const {
    const platform::Result<platform::FileStatus> st =
        platform::status_without_following_links(folder, name);
    EXPECT_TRUE(st) << name;
    return st ? st->id : platform::FileId{};
  }

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
  }

  ScratchDir dir;
  platform::Directory folder;
};

TEST_F(PendingOutputExits, DestroyedWhileOwnLeavesOnlyTheInput) {
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
  }
  EXPECT_FALSE(fs::exists(dir / temp));
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(content_of(dir / "in"), "input");
}

TEST_F(PendingOutputExits, DiscardedBornWithoutANameLeavesNothing) {
  PendingOutput out;
  ASSERT_FALSE(out.create(folder, "in", 0600));
  out.discard();
  EXPECT_FALSE(out.fd());
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PendingOutputExits, NamedKeepsItsFinalName) {
  {
    PendingOutput out;
    make_named(out);
    ASSERT_TRUE(out.take_final_name("final", platform::Replacing::no));
    EXPECT_FALSE(out.close());
  }
  EXPECT_EQ(content_of(dir / "final"), "output");
  EXPECT_EQ(entries(), 2u) << "no temporary name left";
}

TEST_F(PendingOutputExits, RefusedNameLeavesItOwnAndRemoved) {
  write_file(dir / "final", "earlier");
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
    EXPECT_FALSE(out.take_final_name("final", platform::Replacing::no));
  }
  EXPECT_FALSE(fs::exists(dir / temp));
  EXPECT_EQ(content_of(dir / "final"), "earlier");
}

TEST_F(PendingOutputExits, HandedOverIsNotRemoved) {
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
    ASSERT_EQ(out.take_place_of("in", id_of("in")), platform::Replacement::replaced);
  }
  EXPECT_EQ(content_of(dir / "in"), "output");
#ifndef _WIN32
  // Exchanged, the input is under the temporary name: the removal step's to
  // remove, never the output's.
  EXPECT_EQ(content_of(dir / temp), "input");
#endif
}

TEST_F(PendingOutputExits, AnotherFileInPlaceOfTheInputIsNotReplaced) {
  write_file(dir / "other", "other");
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
    EXPECT_EQ(out.take_place_of("in", id_of("other")), platform::Replacement::not_that_file);
  }
  EXPECT_EQ(content_of(dir / "in"), "input");
  EXPECT_FALSE(fs::exists(dir / temp)) << "still the job's own: removed";
}

TEST_F(PendingOutputExits, MovedItIsRemovedOnceByItsLastHolder) {
  std::string temp;
  {
    PendingOutput later;
    {
      PendingOutput first;
      make_named(first);
      temp = first.name();
      later = std::move(first);
    }
#ifdef _WIN32
    // Marked for deletion until it is named, it opens for no one else: it is
    // read through its own descriptor.
    EXPECT_TRUE(fs::exists(dir / temp)) << "the emptied one removes nothing";
    EXPECT_EQ(read_through(later.fd()), "output") << "the emptied one removes nothing";
#else
    EXPECT_EQ(content_of(dir / temp), "output") << "the emptied one removes nothing";
#endif
    PendingOutput last(std::move(later));
    EXPECT_EQ(last.name(), temp);
  }
  EXPECT_FALSE(fs::exists(dir / temp));
}

#ifndef _WIN32
// Exchanging names back and taking a name over are POSIX's own.

TEST_F(PendingOutputExits, GivenBackItIsOwnAgainAndRemoved) {
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
    ASSERT_EQ(out.take_place_of("in", id_of("in")), platform::Replacement::replaced);
    ASSERT_FALSE(out.give_back("in"));
  }
  EXPECT_EQ(content_of(dir / "in"), "input");
  EXPECT_FALSE(fs::exists(dir / temp));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PendingOutputExits, TemporaryNameTakenByAnotherFileIsLeftToIt) {
  write_file(dir / "intruder", "intruder");
  write_file(dir / "other", "other");
  std::string temp;
  {
    PendingOutput out;
    make_named(out);
    temp = out.name();
    fs::rename(dir / "intruder", dir / temp);
    EXPECT_EQ(out.take_place_of("in", id_of("other")), platform::Replacement::not_that_file);
  }
  EXPECT_EQ(content_of(dir / temp), "intruder");
  EXPECT_EQ(content_of(dir / "in"), "input");
}
#endif

}  // namespace
}  // namespace files
