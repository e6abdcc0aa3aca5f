// Files converted one after another and committed together: their outputs
// made durable together, then named together, their folders synced once, and
// with /m or /o their inputs' names removed together, those folders synced
// once more, then the inputs wiped and the wipes made durable together. Only
// then are the batch's lines printed, in the order of its files, so that no
// OK is shown for anything a power loss could still undo.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cipher/stream/converter.h"
#include "files/commit/commit_policy.h"
#include "files/commit_steps/early_writeback.h"
#include "files/commit_steps/pending_names.h"
#include "files/commit_steps/shared_sync.h"
#include "files/job/job_modes.h"
#include "files/list/file_list.h"
#include "files/report/console.h"
#include "files/turn/job_traces.h"
#include "files/turn/locked_input.h"
#include "platform/interrupts.h"

namespace files {

struct PendingFile;

class Batch {
 public:
  // Called once per file, in the list's order, when its steps are done:
  // its entry and what it left for later entries to meet.
  using Done = std::function<void(const FileEntry&, const JobTraces&)>;

  // Files are converted with `converter` in the run's `modes`; the lines go
  // to `console`. `capacity` as batch_capacity says.
  Batch(const JobModes& modes, cipher::Converter& converter, Console& console, std::size_t capacity,
        Done done);
  // Files still pending are dropped unreported: their outputs, still
  // without a name, vanish, and their inputs stay as they were. A commit
  // under way behind is waited for; its lines are dropped.
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Converts the entry's input `opened` (entry's directory handle just
  // checked) into an output without a name, and keeps it pending. The run's
  // first file, a file that takes long (its label must show while it
  // converts) and one whose output has a name meanwhile go on their own: the
  // files before it are committed first and it is committed at once, as is a
  // full batch and an input with more than one name (another name of it
  // must find it committed). An exception in a file that goes on its own is
  // passed on, its input intact and its output removed. A file whose output
  // found no room on the device while other files were pending is converted
  // again, on its own, once they are committed.
  void add(const FileEntry& entry, OpenedInput opened);

  // Every pending file's remaining steps, its lines printed and `done`
  // called; then the directories retired meanwhile are put aside. A commit
  // under way behind is finished first.
  void commit();

  // True when `name` in the directory `dir` is a pending file's input, or
  // the name in "Cod" that a pending output will take: a listing of it must
  // meet what the pending file's commit leaves there. (A run whose inputs go
  // away, the only one that asks, never commits behind.)
  bool holds(const platform::FileId& dir, const std::string& name) const;

  // True when a pending output, or one being committed behind, is to be
  // named in the directory `dir`: its files, listed, must be met as those
  // commits leave them (a "Cod" listed after the files whose copies go there).
  bool names_in(const platform::FileId& dir) const;

  // The files that follow are of `dir`: the directory worked in before it
  // has its handles closed once no pending file needs them (at once when
  // none is pending); `dir` itself is never put aside while it is worked in.
  void work_in(std::shared_ptr<ListedDirectory> dir);

 private:
  // One conversion of the entry's input, as the policy has it go on its own
  // or wait (`facts` learns whether its output outlives the process); an
  // exception in a file that does not go alone is its line's ERROR.
  struct Converted {
    std::unique_ptr<PendingFile> file;
    bool out_of_room;  // its output found no room on the device
  };
  Converted convert(const FileEntry& entry, OpenedInput& opened, FileFacts& facts);
  Waiting waiting() const;
  // A full batch of a run that keeps its inputs is committed on a thread of
  // its own while the next files convert: the syncs and the naming then cost
  // the run little more than the disk's time. Files whose outputs have a
  // name meanwhile, or that go on their own, are committed in place.
  void commit_full();
  void commit_behind();
  void commit_here_after_all();  // where no thread could start
  void run_behind();
  // Waits for the commit behind, prints its lines, calls `done`, and ends
  // the hold of interrupts that began with it.
  void finish_behind();
  // The two halves of every commit, in place or behind. The files of `batch`
  // through their remaining steps (commit_pending, on the thread that commits
  // them; `hold` begins there unless one is held already); a lack of memory
  // ends each one's line where it was cut short.
  void commit_files(const std::vector<std::unique_ptr<PendingFile>>& batch,
                    std::optional<platform::HoldInterrupts>& hold);
  // On the run's thread: the committed files' lines printed in their order,
  // `hold` ended, `done` called for each; then they are dropped and the
  // directories `retired` before the commit began are put aside.
  void report_committed(std::vector<std::unique_ptr<PendingFile>>& batch,
                        std::vector<std::shared_ptr<ListedDirectory>>& retired,
                        std::optional<platform::HoldInterrupts>& hold);

  const JobModes& modes_;
  cipher::Converter& converter_;
  Console& console_;
  CommitPolicy policy_;
  Done done_;
  std::uint64_t pending_bytes_ = 0;
  std::uint64_t bytes_since_writeback_ = 0;
  bool first_done_ = false;
  std::vector<std::unique_ptr<PendingFile>> pending_;
  // The names pending_'s files will change (holds), and those of behind_.
  PendingNames pending_names_;
  PendingNames behind_names_;
  // The folders in which pending_'s outputs, and behind_'s, will be named
  // (names_in).
  std::vector<platform::FileId> output_folders_;
  std::vector<platform::FileId> behind_output_folders_;
  // Room for a commit, made with the batch: a commit allocates nothing.
  std::vector<PendingFile*> in_order_;
  SyncRoom sync_room_;
  std::shared_ptr<ListedDirectory> current_;
  std::vector<std::shared_ptr<ListedDirectory>> retired_;
  EarlyWriteback writeback_;
  // The batch being committed behind, and the directories retired before
  // its commit began (put aside once it is finished).
  std::vector<std::unique_ptr<PendingFile>> behind_;
  std::vector<std::shared_ptr<ListedDirectory>> behind_retired_;
  // Held by the run's thread from the start of a commit behind until its
  // lines are out: a signal meanwhile is acted on once every file of it is in
  // the state its lines tell.
  std::optional<platform::HoldInterrupts> behind_hold_;
  std::atomic<bool> behind_done_{false};
  std::exception_ptr behind_error_;
  std::thread committer_;
};

}  // namespace files
