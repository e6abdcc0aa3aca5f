// Files converted one after another and committed together: their outputs
// made durable together, then named together, their folders synced once, and
// with /m or /o their inputs' names removed together, those folders synced
// once more, then the inputs wiped and the wipes made durable together. Only
// then are the batch's lines printed, in the order of its files, so that no
// OK is shown for anything a power loss could still undo.
//
// Three parts do it: the policy says when (files/commit/commit_policy.h), a
// commit holds the files of one batch (files/commit/commit.h) and the
// committer commits it, here or behind (files/commit/committer.h). The queue
// converts each file, asks the policy and hands batches to the committer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cipher/stream/converter.h"
#include "files/commit/commit.h"
#include "files/commit/commit_policy.h"
#include "files/commit/committer.h"
#include "files/commit_steps/early_writeback.h"
#include "files/job/job_modes.h"
#include "files/list/file_list.h"
#include "files/report/console.h"
#include "files/turn/locked_input.h"
#include "platform/file_status.h"

namespace files {

class CommitQueue {
 public:
  // Files are converted with `converter` in the run's `modes`; the lines go
  // to `console`. `capacity` as batch_capacity says; `done` is called once per
  // file, in the list's order, when its steps are done. At most `listed`
  // files ever join (the entries of the run's lists): the room made now for
  // a batch's files is for no more than that many, however many the
  // capacity would allow (a run over a few files does not make room for
  // thousands).
  CommitQueue(const JobModes& modes, cipher::Converter& converter, Console& console,
              std::size_t capacity, std::size_t listed, CommitDone done);
  // Files still pending are dropped unreported: their outputs, still
  // without a name, vanish, and their inputs stay as they were. A commit
  // under way behind is waited for; its lines are dropped.
  ~CommitQueue() = default;
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Converts the entry's input `opened` (entry's directory handle just
  // checked) into an output without a name, and keeps it pending. A file
  // that goes on its own (CommitPolicy::goes_alone) has the files before it
  // committed first and is committed at once, as is a full batch and an
  // input with more than one name (another name of it must find it
  // committed). An exception in a file that goes on its own is passed on,
  // its input intact and its output removed. A file whose output found no
  // room on the device while other files were pending is converted again, on
  // its own, once they are committed.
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
  // One conversion of the entry's input, on its own or to wait as the
  // policy says (`facts` learns whether its output outlives the process); an
  // exception in a file that does not go alone is its line's ERROR.
  struct Converted {
    std::unique_ptr<PendingFile> file;
    bool out_of_room;  // its output found no room on the device
  };
  Converted convert(const FileEntry& entry, OpenedInput& opened, FileFacts& facts);
  Waiting waiting() const;
  // Behind where the policy lets it go, else here.
  void commit_full();

  const JobModes& modes_;
  cipher::Converter& converter_;
  Console& console_;
  CommitPolicy policy_;
  bool first_done_ = false;
  std::uint64_t bytes_since_writeback_ = 0;
  Commit pending_;
  std::shared_ptr<ListedDirectory> current_;
  EarlyWriteback writeback_;
  Committer committer_;
};

}  // namespace files
