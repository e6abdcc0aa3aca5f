// The run that writes output files, in "Cod" or in place (/o): each entry's
// input converted by the commit queue (files/commit/commit_queue.h), which commits the files around
// it together; the report on standard output.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cipher/stream/converter.h"
#include "files/commit/commit_queue.h"
#include "files/destination/run_destination.h"
#include "files/job/job_modes.h"
#include "files/turn/run_record.h"

namespace files {

// Its exit code is 0 when every listed path was visited; 1 when the list
// could not be made, a listed path's status could not be read or its
// directory changed (later paths not visited), or the report could not be
// written (the file in hand finished). A file that fails, also for want of
// memory, is reported and the run goes on.
class ToOutputFiles final : public RunDestination {
 public:
  // Files are converted in the run's `modes` (files/destination/run_modes.h).
  ToOutputFiles(const JobModes& modes, cipher::Converter& converter, Console& console);

  Console& report() override { return console_; }
  // "-" is a mask like any other here.
  bool reads_standard_input() const override { return false; }
  Turn listed(bool complete, std::span<const FileList* const> lists) override;
  EntryOpening opening() const override;
  void work_in(const std::shared_ptr<ListedDirectory>& dir) override;
  void before_turn(const FileEntry& entry) override;
  Turn take(const FileEntry& entry, EntryAtTurn at_turn) override;
  // Never called.
  Turn take_standard_input(const std::string&) override { return Turn::go_on; }
  Turn cut_short() override;
  int finish(Turn last) override;

 private:
  // A report that is being lost must not go on unread: the files in hand are
  // finished, the next one not begun.
  Turn unless_report_lost() const { return console_.failed() ? Turn::end_run : Turn::go_on; }

  const JobModes modes_;
  cipher::Converter& converter_;
  Console& console_;
  // Where inputs go away: what each file's job left behind, for the later
  // entries that meet it.
  std::optional<RunRecord> record_;
  std::optional<CommitQueue> queue_;  // made once the list is
};

}  // namespace files
