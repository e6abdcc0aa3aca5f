#include "cli/run_driver.h"

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cipher/stream/converter.h"
#include "files/destination/run_destination.h"
#include "files/destination/run_modes.h"
#include "files/list/file_list.h"
#include "files/report/console.h"
#include "files/turn/entry_at_turn.h"
#include "files/turn/locked_input.h"
#include "files/turn/read_ahead.h"
#include "files/turn/run_record.h"
#include "platform/interrupts.h"

namespace cli {

namespace {

// A stretch of the command line: standard input, or masks expanded together.
struct Piece {
  bool standard_input = false;
  files::FileList entries;
};

// Every mask expanded before the first conversion, so that the files the run
// creates (copies in "Cod", temporary names) are never visited. With /c the
// mask "-" stands for standard input, at its place among the others; the
// masks between two of them are expanded together, as a plain run expands
// all of its masks. Nothing when the list could not be made (said on the
// destination's report).
std::optional<std::vector<Piece>> expand(const Run& run, files::RunDestination& to) {
  files::Console& report = to.report();
  const bool reads_input = to.reads_standard_input();
  const files::Below below = run.subfolders ? files::Below::yes : files::Below::no;
  try {
    std::vector<Piece> pieces;
    std::vector<std::string> stretch;
    const auto expand_stretch = [&]() {
      if (stretch.empty()) return true;
      std::optional<files::FileList> list = files::expand_masks(stretch, report, below);
      if (!list) return false;
      pieces.push_back({false, std::move(*list)});
      stretch.clear();
      return true;
    };
    for (const std::string& mask : run.masks) {
      if (!reads_input || mask != standard_input_mask) {
        stretch.push_back(mask);
        continue;
      }
      if (!expand_stretch()) return std::nullopt;
      pieces.push_back({true, {}});
    }
    if (!expand_stretch()) return std::nullopt;
    return pieces;
  } catch (const std::bad_alloc&) {
    report.out_of_memory();
    return std::nullopt;
  }
}

// What every entry of the run is handed through.
struct RunContext {
  files::RunDestination& to;
  files::WillGoAway goes_away;
  const files::RunRecord* record;  // with /m or /o only
  files::ReadAhead* ahead;         // in a run that keeps its inputs only
};

// Entry `i` of `list` at its turn: opened by the one step every destination
// shares, then handed to the destination. Its FileEntry lives as long as its
// job needs it (a batch keeps a copy).
files::Turn visit(const files::FileList& list, std::size_t i,
                  std::optional<files::OpenedInput> ahead, const RunContext& run) {
  try {
    const files::FileEntry entry = list[i];
    run.to.before_turn(entry);
    return run.to.take(
        entry, files::open_entry_at_turn(entry, run.goes_away, run.record, std::move(ahead)));
  } catch (const std::bad_alloc&) {
    return run.to.cut_short();
  } catch (const std::system_error&) {  // a thread the file needed
    return run.to.cut_short();
  }
}

// Fewer files than this in a row are opened at their turn: handing them to
// the thread that reads ahead costs more than it brings (measured over
// folders of 10 and of 100 small files, bench/tree_speed.sh).
constexpr std::size_t read_ahead_minimum = 32;

// Visits the entries first to last (excluded) of `list`, all of one
// directory.
files::Turn visit_stretch(const files::FileList& list, std::size_t first, std::size_t last,
                          const RunContext& run) {
  run.to.work_in(list.directory(first));
  files::ReadAhead* ahead = nullptr;
  if (run.ahead && last - first >= read_ahead_minimum) {
    files::ListedDirectory& listed = *list.directory(first);
    if (const platform::Directory* dir = files::checked_handle(listed)) {
      ahead = run.ahead;
      ahead->begin_stretch(list, first, last, *dir, listed.path);
    }
  }
  // The thread is done with the directory's handle before anything may
  // close it.
  struct EndStretch {
    files::ReadAhead* ahead;
    ~EndStretch() {
      if (ahead) ahead->end_stretch();
    }
  } const end_stretch{ahead};
  for (std::size_t i = first; i < last; ++i) {
    std::optional<files::OpenedInput> opened;
    if (ahead) opened = ahead->take(i);
    if (visit(list, i, std::move(opened), run) == files::Turn::end_run) return files::Turn::end_run;
  }
  return files::Turn::go_on;
}

// The one loop over what the command line lists, in its order.
files::Turn visit_all(std::span<const Piece> pieces, const RunContext& run) {
  for (const Piece& piece : pieces) {
    if (piece.standard_input &&
        run.to.take_standard_input(std::string(standard_input_mask)) == files::Turn::end_run)
      return files::Turn::end_run;
    const files::FileList& entries = piece.entries;
    for (std::size_t first = 0, last = 0; first < entries.size(); first = last) {
      for (last = first + 1;
           last < entries.size() && entries.directory(last) == entries.directory(first);)
        ++last;
      if (visit_stretch(entries, first, last, run) == files::Turn::end_run)
        return files::Turn::end_run;
    }
  }
  return files::Turn::go_on;
}

}  // namespace

int run_conversions(const Run& run, files::Console& console) {
  cipher::Converter converter(run.key, run.job.direction);
  // Buffers that every file needs are the run's: without them no file can be
  // converted (std::bad_alloc reaches main, which says so).
  converter.prepare();
  platform::install_interrupt_cleanup();
  // A closed pipe must not end the process between two steps of a file.
  platform::ignore_broken_pipe();

  // The run is chosen here, once: what follows asks its destination.
  const std::unique_ptr<files::RunDestination> to =
      files::destination_for(run.job, converter, console);
  if (!to) return 1;

  const std::optional<std::vector<Piece>> pieces = expand(run, *to);
  std::vector<const files::FileList*> lists;
  if (pieces)
    for (const Piece& piece : *pieces) lists.push_back(&piece.entries);
  if (to->listed(pieces.has_value(), lists) == files::Turn::end_run)
    return to->finish(files::Turn::end_run);
  const files::EntryOpening opening = to->opening();
  files::ReadAhead ahead;
  const RunContext context{*to, opening.will_go_away, opening.record,
                           opening.read_ahead ? &ahead : nullptr};
  return to->finish(visit_all(*pieces, context));
}

}  // namespace cli
