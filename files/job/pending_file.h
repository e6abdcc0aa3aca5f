// One file of a commit (files/commit/commit.h) between its conversion and its
// commit: the records it holds are its descriptors and its own lines, never
// its bytes.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cipher/stream/converter.h"
#include "files/commit_steps/removal_steps.h"
#include "files/commit_steps/shared_sync.h"
#include "files/job/job_modes.h"
#include "files/list/file_list.h"
#include "files/output/pending_output.h"
#include "files/report/console.h"
#include "files/turn/job_traces.h"
#include "files/turn/locked_input.h"
#include "platform/interrupts.h"

namespace files {

struct PendingFile {
  // `run` is the run's console: a file that goes on its own prints there at
  // once; the others gather their lines until their batch is committed.
  PendingFile(const FileEntry& e, Console& run)
      : entry(e), own(&lines, run.on_terminal()), console(&own) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Its own copy: the list makes an entry for its turn only.
  const FileEntry entry;
  std::optional<LockedInput> in;
  PendingOutput out;
  std::string lines;
  Console own;
  Console* console;
  // converted: waits for its commit; ended: its lines are complete.
  bool converted = false;
  bool alone = false;  // its batch is itself alone
  JobTraces traces;
  int label_width = 0;
  // What the commit needs of its "Cod", taken on the run's thread as the
  // commit begins, and what it learnt of it, applied there once reported:
  // the commit never touches the run's OutputFolder.
  struct CodAtCommit {
    bool made_by_run = false;    // OutputFolder::made_by_run()
    bool name_unsynced = false;  // OutputFolder::unsynced()
    bool name_synced = false;    // learnt: its name (that was unsynced) reached the disk
  };
  CodAtCommit cod;
  // Set during the commit.
  NameRemoval removal{WipeCheck::may_wipe, NameTaken::kept};
  Wiped wiped = Wiped::nothing;
  std::size_t sync_at = 0, parent_sync_at = 0;  // its targets in the phase's shared sync
};

// The remaining steps of `files` (each converted or ended), shared syncs
// between them; every file's lines are complete afterwards. `room` holds
// two sync targets per file (allocated with the batch). `hold` begins
// once the outputs are durable, before the first is named: until then a
// signal ends the run with every output still unnamed (or, alone, removed).
void commit_pending(std::span<PendingFile* const> files, const JobModes& modes, SyncRoom& room,
                    std::optional<platform::HoldInterrupts>& hold);

}  // namespace files
