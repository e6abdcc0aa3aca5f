// Commits the run's batches of files (files/commit/commit.h): in place on
// the run's thread, or behind, on a thread of its own while the next files
// convert, so that a full batch's syncs and naming overlap their conversion
// (as a group commit hands its batch to one writer while the next gathers).
//
// What the two threads share, and the one rule that keeps it safe: once a
// commit is handed to the committer's thread, its files and the room its
// steps use are written by that thread alone until finish() takes it back on
// the run's thread; meanwhile the run's thread only reads which folders its
// outputs go to (names_in) and adds to the directories to put aside after it,
// which the steps never touch. The steps work through the handles of their
// files' directories and "Cod" folders, which the run's thread keeps open and
// unchanged until the commit is reported: a directory of its files is put
// aside only then (retire_after), and so found again only then. What the
// commit learns stays in its files (their lines, their traces, the "Cod"
// names it synced) and is applied on the run's thread when it is reported.
// Nothing else is written by one thread while the other may use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "files/commit/commit.h"
#include "files/commit/commit_policy.h"
#include "files/commit_steps/input_closer.h"
#include "files/job/job_modes.h"
#include "files/list/file_list.h"
#include "files/report/console.h"
#include "platform/descriptor.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"

namespace files {

class Committer {
 public:
  // Commits of a run in its `modes`, as large as `policy` lets them be and
  // with room for no more than the `listed` files that may ever join; the
  // policy also says which commits close their inputs behind. Lines go to
  // `console`; `done` is called for each file as its commit is reported.
  Committer(const JobModes& modes, const CommitPolicy& policy, std::size_t listed, Console& console,
            CommitDone done);
  // A commit under way behind is waited for; its files are dropped
  // unreported.
  ~Committer();
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  // Commits `c` here and reports it, after the commit behind is reported.
  void commit_here(Commit& c);

  // After the commit behind is reported, hands `c` to a thread of its own,
  // leaving `c` an empty commit; where no thread can start, commits it here.
  // The run's thread holds interrupts from here until its lines are out: a
  // signal meanwhile is acted on once every file of it is in the state its
  // lines tell.
  void commit_behind(Commit& c);

  // A commit behind is under way, or finished and not yet reported.
  bool behind() const { return thread_.joinable(); }
  // The commit behind has finished: reporting it waits for nothing.
  bool finished() const { return behind_done_.load(std::memory_order_acquire); }

  // Waits for the commit behind, if any, and reports it (its lines, the end
  // of the hold that began with it, `done` for each file). An exception it
  // ended in is passed on, its files dropped unreported.
  void finish();

  // The inputs a commit here wiped whole are closed behind it, on a thread
  // of their own (files/commit_steps/input_closer.h), where there are many:
  // the last close of a file without a name frees it, which nothing waits
  // for. closing: some may still be open. wait_for_closes returns once they
  // are closed, their descriptors and their room on the file system free
  // again; every commit here waits for it first.
  bool closing() const { return closing_; }
  void wait_for_closes();

  // True when an output of the commit behind is to be named in `dir`.
  bool names_in(const platform::FileId& dir) const { return behind_.names_in(dir); }

  // `dir` is put aside once the commit behind is reported. keep: it is worked
  // in again, and stays.
  void retire_after(std::shared_ptr<ListedDirectory> dir) { behind_.retire(std::move(dir)); }
  void keep(const std::shared_ptr<ListedDirectory>& dir) { behind_.keep(dir); }

 private:
  void run_behind();

  const JobModes& modes_;
  const CommitPolicy policy_;
  Console& console_;
  CommitDone done_;
  // Used by one commit at a time: by one here only once the one behind is
  // finished.
  CommitRoom room_;
  Commit behind_;
  // Run's thread: held from the start of the commit behind until its lines
  // are out.
  std::optional<platform::HoldInterrupts> behind_hold_;
  // Committer's thread, read by the run's once it is done.
  std::atomic<bool> behind_done_{false};
  std::exception_ptr behind_error_;
  std::thread thread_;
  // Run's thread: the wiped inputs of the last commit here, before their
  // hand-over, and whether that hand-over may still be closing.
  std::vector<platform::Fd> to_close_;
  InputCloser closer_;
  bool closing_ = false;
};

}  // namespace files
