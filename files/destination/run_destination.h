// Where a run's converted files go (JobOptions::destination), as the one
// file loop (cli/run_driver.h) sees it: output files in "Cod" or in place
// (files/destination/to_output_files.h), or standard output
// (files/destination/to_standard_output.h). The loop expands the masks, opens each entry
// at its turn (files/turn/entry_at_turn.h) and hands what it found here; each
// destination decides what that means for its run and says it on its own
// report.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "files/list/file_list.h"
#include "files/report/console.h"
#include "files/turn/entry_at_turn.h"
#include "files/turn/locked_input.h"
#include "files/turn/run_record.h"

namespace files {

// Whether the run goes on after an entry, or ends there.
enum class Turn { go_on, end_run };

// How the run's loop opens the entries it hands a destination.
struct EntryOpening {
  WillGoAway will_go_away = WillGoAway::no;  // each input locked for its removal
  const RunRecord* record = nullptr;         // what earlier files' jobs left, to pass over
  bool read_ahead = false;                   // entries may be opened ahead of their turn
};

class RunDestination {
 public:
  virtual ~RunDestination() = default;

  // What the listing reports on.
  virtual Console& report() = 0;
  // Whether the mask "-" stands for standard input (take_standard_input).
  virtual bool reads_standard_input() const = 0;
  // Once every mask is expanded (`complete`: the list was made, in `lists`,
  // one for each stretch of masks between two standard inputs, else its
  // reason was reported); whether the run goes on to its files.
  virtual Turn listed(bool complete, std::span<const FileList* const> lists) = 0;
  // How each entry is opened for it.
  virtual EntryOpening opening() const = 0;
  // The entries that follow are of `dir`.
  virtual void work_in(const std::shared_ptr<ListedDirectory>& dir) = 0;
  // Before `entry` is opened: a pending file that will change its name is
  // finished first.
  virtual void before_turn(const FileEntry& entry) = 0;
  // What `entry` was found to be at its turn.
  virtual Turn take(const FileEntry& entry, EntryAtTurn at_turn) = 0;
  // Standard input, for the mask "-" where it stands for it (`shown_as`).
  virtual Turn take_standard_input(const std::string& shown_as) = 0;
  // Called inside the handler of a std::bad_alloc or std::system_error
  // (a thread that could not start) that cut an entry's turn short: goes on
  // with the next entry, or rethrows.
  virtual Turn cut_short() = 0;
  // The run's exit code, once its last entry went (`last`: how it ended).
  virtual int finish(Turn last) = 0;
};

}  // namespace files
