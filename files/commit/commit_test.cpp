// A commit and its committer over real files of a scratch folder: the names a
// commit holds, the order of its lines, what it learnt applied only once it is
// reported on the run's thread, and the directories put aside after it. The
// files here are not converted, so that their steps are the report's alone;
// the end-to-end tests commit converted ones.
#include "files/commit/commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/commit/commit_policy.h"
#include "files/commit/committer.h"
#include "files/destination/run_modes.h"
#include "files/job/job_modes.h"
#include "files/list/file_list.h"
#include "files/list/listed_directory.h"
#include "files/list/output_folder.h"
#include "files/output/job_options.h"
#include "files/report/console.h"
#include "platform/directory.h"
#include "platform/interrupts.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

// Longer than a string keeps in place: a name read after its string is gone
// is a read of freed memory.
const std::vector<std::string> names = {"the first input of the commit.txt",
                                        "the second input of the commit.txt"};

class CommitOfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& n : names) write_file(n, n);
    std::optional<FileList> listed = expand_masks({"*.txt"}, console);
    ASSERT_TRUE(listed && listed->size() == names.size()) << printed;
    list.emplace(std::move(*listed));
    ASSERT_TRUE(checked_handle(*dir()));
    std::filesystem::create_directory("Cod");
    platform::Result<platform::Directory> cod = platform::open_directory("Cod");
    ASSERT_TRUE(cod);
    dir()->output_folder.hold(std::move(*cod), OutputFolder::Made::by_this_run);
  }

  std::shared_ptr<ListedDirectory> dir() const { return list->front().directory; }

  // File `i` of the list, its output born in "Cod", its lines `lines`;
  // the entry it was made from goes when this returns.
  std::unique_ptr<PendingFile> pending(std::size_t i, const std::string& lines) {
    const FileEntry entry = (*list)[i];
    auto p = std::make_unique<PendingFile>(entry, console);
    EXPECT_FALSE(p->out.create(dir()->output_folder.handle(), entry.name, 0600));
    p->lines = lines;
    return p;
  }

  ScratchDir scratch;
  CurrentDir here{scratch.path()};
  std::string printed;
  Console console{&printed};
  std::optional<FileList> list;
  const JobModes modes = modes_for(JobOptions{});
};

TEST_F(CommitOfFiles, HoldsTheNamesOfItsFilesAfterTheirEntriesAreGone) {
  Commit c(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) c.add(pending(i, ""), 10);
  EXPECT_EQ(c.size(), names.size());
  EXPECT_EQ(c.bytes(), 20u);
  EXPECT_TRUE(c.all_unnamed());
  const platform::FileId cod = dir()->output_folder.handle().id();
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(c.holds(dir()->id, std::string(n))) << "its input's name";
    EXPECT_TRUE(c.holds(cod, std::string(n))) << "the name its output takes in Cod";
  }
  EXPECT_FALSE(c.holds(dir()->id, "another.txt"));
  EXPECT_TRUE(c.names_in(cod));
  EXPECT_FALSE(c.names_in(dir()->id)) << "no output is named beside its input";
}

TEST_F(CommitOfFiles, ReportsInOrderAndAppliesWhatItLearntOnlyThen) {
  Commit c(names.size());
  c.add(pending(0, "first\n"), 1);
  // One that went on its own printed its lines at once.
  std::unique_ptr<PendingFile> alone = pending(1, "printed already\n");
  alone->console = &console;
  alone->alone = true;
  c.add(std::move(alone), 1);
  EXPECT_FALSE(c.all_unnamed());
  c.begin();
  CommitRoom room(names.size());
  std::optional<platform::HoldInterrupts> hold;
  c.run(modes, room, hold);
  EXPECT_TRUE(hold) << "interrupts are held from the naming on";
  std::vector<std::string> done;
  c.report(console, hold, [&](const FileEntry& e, const JobTraces&) { done.push_back(e.name); });
  EXPECT_EQ(printed, "first\n");
  EXPECT_EQ(done, names);
  EXPECT_FALSE(hold);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_TRUE(dir()->output_folder.unsynced()) << "no file was converted, no Cod synced";
  EXPECT_FALSE(c.holds(dir()->id, names[0]));
}

TEST_F(CommitOfFiles, ACodNameSyncedIsMarkedOnlyWhenReported) {
  Commit c(1);
  std::unique_ptr<PendingFile> p = pending(0, "");
  PendingFile& file = *p;
  c.add(std::move(p), 1);
  c.begin();
  EXPECT_TRUE(file.cod.made_by_run);
  EXPECT_TRUE(file.cod.name_unsynced);
  // As the commit's steps record it, on whichever thread commits.
  file.cod.name_synced = true;
  EXPECT_TRUE(dir()->output_folder.unsynced()) << "the run's record of Cod changed by the commit";
  std::optional<platform::HoldInterrupts> hold;
  c.report(console, hold, [](const FileEntry&, const JobTraces&) {});
  EXPECT_FALSE(dir()->output_folder.unsynced());
}

TEST_F(CommitOfFiles, PutsItsRetiredDirectoriesAsideOnceReported) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "worked in again" : "retired");
    Commit c(1);
    c.add(pending(0, ""), 1);
    c.retire(dir());
    if (kept) c.keep(dir());
    EXPECT_TRUE(dir()->handle) << "put aside before its commit";
    std::optional<platform::HoldInterrupts> hold;
    c.report(console, hold, [](const FileEntry&, const JobTraces&) {});
    EXPECT_EQ(static_cast<bool>(dir()->handle), kept);
  }
}

// Behind: handed to a thread of its own, the commit is the committer's until
// it is finished; the run's thread meanwhile knows where its outputs go and
// which directories to put aside after it.
TEST_F(CommitOfFiles, ACommitBehindIsReportedWhenFinished) {
  std::vector<std::string> done;
  Committer committer(modes, CommitPolicy(64, true), names.size(), console,
                      [&](const FileEntry& e, const JobTraces&) { done.push_back(e.name); });
  Commit c(names.size());
  c.add(pending(0, "first\n"), 1);
  c.add(pending(1, "second\n"), 1);
  const platform::FileId cod = dir()->output_folder.handle().id();
  committer.commit_behind(c);
  EXPECT_TRUE(c.empty()) << "handed over";
  EXPECT_TRUE(committer.behind());
  EXPECT_TRUE(committer.names_in(cod));
  committer.retire_after(dir());
  EXPECT_TRUE(dir()->handle);
  committer.finish();
  EXPECT_EQ(printed, "first\nsecond\n");
  EXPECT_EQ(done, names);
  EXPECT_FALSE(committer.behind());
  EXPECT_FALSE(committer.names_in(cod));
  EXPECT_FALSE(dir()->handle) << "put aside once its commit was reported";
}

}  // namespace
}  // namespace files
