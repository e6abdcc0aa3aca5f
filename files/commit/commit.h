// The files of one commit: gathered on the run's thread as they convert,
// taken through their remaining steps together on the thread that commits
// them (files/commit/committer.h), then reported on the run's thread: their
// lines in the order of the files, and what the commit learnt (what each file
// left for later entries to meet, which "Cod" names reached the disk)
// applied there. Only then are the directories retired meanwhile put aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/commit_steps/pending_names.h"
#include "files/commit_steps/shared_sync.h"
#include "files/job/job_modes.h"
#include "files/job/pending_file.h"
#include "files/list/file_list.h"
#include "files/report/console.h"
#include "files/turn/job_traces.h"
#include "platform/descriptor.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"

namespace files {

// Called once per file, in the list's order, when its steps are done: its
// entry and what it left for later entries to meet.
using CommitDone = std::function<void(const FileEntry&, const JobTraces&)>;

// Room for a commit's steps, made once for the run, whose commits use it one
// at a time: a commit allocates nothing.
struct CommitRoom {
  explicit CommitRoom(std::size_t most_files);
  std::vector<PendingFile*> in_order;  // one for each file
  SyncRoom sync;                       // two targets for each file
};

class Commit {
 public:
  // Room for `most_files` files, allocated now: adding one never allocates.
  explicit Commit(std::size_t most_files);

  // `p` joins, with its input's size.
  void add(std::unique_ptr<PendingFile> p, std::uint64_t bytes);
  bool empty() const { return files_.empty(); }
  std::size_t size() const { return files_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  // No file of it has an output with a name, or went on its own.
  bool all_unnamed() const { return all_unnamed_; }

  // True when `name` in the directory `dir` is a file's input, or the name in
  // "Cod" that its output will take: a listing of it must meet what the
  // commit leaves there.
  bool holds(const platform::FileId& dir, const std::string& name) const;
  // True when an output of it is to be named in the directory `dir`.
  bool names_in(const platform::FileId& dir) const;

  // `dir` is put aside once this commit is reported: its files' steps work
  // through its handles until then. keep: it is worked in again, and stays.
  void retire(std::shared_ptr<ListedDirectory> dir);
  void keep(const std::shared_ptr<ListedDirectory>& dir);

  // On the run's thread, as the commit begins: what its steps need of each
  // file's "Cod", taken from the run's record of it (OutputFolder), which the
  // steps then never touch.
  void begin();

  // The files' remaining steps (commit_pending), on the thread that commits
  // them, which writes only the files and `room`, never the commit itself.
  // `hold` as commit_pending says; a lack of memory ends each file's line
  // where it was cut short.
  void run(const JobModes& modes, CommitRoom& room,
           std::optional<platform::HoldInterrupts>& hold) const;

  // On the run's thread, once run: the lines of the files that did not go on
  // their own printed in their order, `hold` ended, what the commit learnt of
  // each "Cod" applied, `done` called for each file; then the files are
  // dropped and the directories retired put aside. Empty again.
  void report(Console& console, std::optional<platform::HoldInterrupts>& hold,
              const CommitDone& done);

  // Moves into `into` the descriptors of the inputs it wiped whole (no name
  // left, every zero durable): closed later, they free what the inputs held.
  void take_wiped_inputs(std::vector<platform::Fd>& into);

  // Dropped unreported, after a commit that ended in an exception: its files
  // dropped (an output still without its name goes), `hold` ended, the
  // directories retired put aside. Empty again.
  void drop(std::optional<platform::HoldInterrupts>& hold);

 private:
  void learnt_of_folders() const;
  void clear();

  std::vector<std::unique_ptr<PendingFile>> files_;
  // The names its files will change (holds): two a file, its input's and its
  // output's in "Cod", pointing into the files' own entries.
  PendingNames names_;
  // The folders its outputs will be named in (names_in): one entry for each
  // stretch of files of a folder.
  std::vector<platform::FileId> output_folders_;
  std::vector<std::shared_ptr<ListedDirectory>> retired_;
  std::uint64_t bytes_ = 0;
  bool all_unnamed_ = true;
};

}  // namespace files
