#include "cli/run_driver.h"

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "cipher/format/key.h"
#include "cipher/stream/converter.h"
#include "cli/run_record.h"
#include "cli/to_standard_output.h"
#include "files/batch.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "files/locked_input.h"
#include "files/read_ahead.h"
#include "files/report/console.h"
#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/interrupts.h"

namespace cli {

namespace {

// What every file of the run gets besides its own entry.
struct RunContext {
  const files::JobOptions& job;
  files::Console& console;
  RunRecord* record;  // with /m or /o only
  files::Batch& batch;
};

// Visits one entry, opened already when `ahead` holds it; false when the run
// must stop (its directory or the file itself vanished). Whatever the visit
// prints itself follows the lines of the files pending before it.
bool visit(const files::FileEntry& entry, std::optional<files::OpenedInput> ahead,
           const RunContext& run) {
  files::Console& console = run.console;
  const files::WillGoAway goes_away =
      run.job.input_goes_away() ? files::WillGoAway::yes : files::WillGoAway::no;
  const platform::Directory* dir = files::checked_handle(*entry.directory);
  if (!dir) {
    run.batch.commit();
    console.cannot_read_attributes(entry.path);
    return false;
  }
  RunRecord* const record = run.record;
  if (record) {
    // A name a pending file will leave changed: its commit comes first.
    if (run.batch.holds(entry.directory->id, entry.name)) run.batch.commit();
    if (record->took_name(entry.directory->id, entry.name)) return true;
  }
  // A file the listing saw as regular is opened straight away; only when that
  // finds no regular file does its status tell what is there now.
  files::OpenedInput opened = files::NoInput::not_regular;
  if (ahead)
    opened = std::move(*ahead);
  else if (entry.regular)
    opened = files::open_and_lock(*dir, entry.name, goes_away);
  if (files::not_regular(opened)) {
    const platform::Result<platform::FileStatus> st =
        platform::status_without_following_links(*dir, entry.name);
    if (!st || st->kind == platform::FileKind::other) run.batch.commit();
    if (!st) {
      console.cannot_read_attributes(entry.path);
      return false;
    }
    if (st->kind == platform::FileKind::other) console.wrong_file_type(entry.path);
    if (st->kind != platform::FileKind::regular) return true;
    // A regular file that could not be opened is reported after its label.
    if (!entry.regular) opened = files::open_and_lock(*dir, entry.name, goes_away);
  }
  const files::LockedInput* const in = std::get_if<files::LockedInput>(&opened);
  if (record && in && record->made(in->before.id)) return true;
  run.batch.add(entry, std::move(opened));
  return true;
}

// visit, where want of memory (or of a thread, std::system_error) cuts one
// file's steps short: its incomplete output is removed, its open line ends in
// " - ERROR" and the run goes on with the next file.
bool visit_or_skip(const files::FileEntry& entry, std::optional<files::OpenedInput> ahead,
                   const RunContext& run) {
  try {
    return visit(entry, std::move(ahead), run);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  platform::remove_partial_output();
  run.console.error_if_line_open();
  return true;
}

// Fewer files than this in a row are not worth a thread that reads ahead.
constexpr std::size_t read_ahead_minimum = 8;

// Visits the entries of one directory that follow each other in the list;
// false when the run must stop.
bool visit_stretch(std::span<const files::FileEntry> stretch, const RunContext& run) {
  // A run that wipes, deletes or replaces its inputs opens each at its turn:
  // what it does to one may be what a later entry finds.
  std::optional<files::ReadAhead> ahead;
  if (!run.job.input_goes_away() && stretch.size() >= read_ahead_minimum &&
      files::checked_handle(*stretch.front().directory))
    ahead.emplace(stretch);
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    std::optional<files::OpenedInput> opened;
    if (ahead) opened = ahead->take(i);
    if (!visit_or_skip(stretch[i], std::move(opened), run)) return false;
    // A report that is being lost must not go on unread: the files in hand
    // are finished, the next one not begun.
    if (run.console.failed()) return false;
  }
  return true;
}

}  // namespace

int run_conversions(const Run& options, files::Console& console) {
  cipher::Converter converter(options.key, options.job.direction);
  // Buffers that every file needs are the run's: without them no file can be
  // converted (std::bad_alloc reaches main, which says so).
  converter.prepare();
  platform::install_interrupt_cleanup();
  // A closed pipe must not end the process between two steps of a file.
  platform::ignore_broken_pipe();
  if (options.job.destination == files::Destination::standard_output)
    return convert_to_standard_output(options, converter);

  // Every mask is expanded before the first conversion, so that the files the
  // run creates (copies in "Cod", temporary names) are never visited.
  std::optional<std::vector<files::FileEntry>> list = files::expand_masks(
      options.masks, console, options.subfolders ? files::Below::yes : files::Below::no);
  if (!list) return 1;
  if (console.failed()) return 1;
  const std::span<const files::FileEntry> entries(*list);
  RunRecord record;
  const bool goes = options.job.input_goes_away();
  // The batch is sized by the descriptors left once the list is made.
  files::Batch batch(options.job, converter, console,
                     files::batch_capacity(platform::descriptors_left()),
                     [&](const files::FileEntry& entry, const files::JobOutcome& outcome) {
                       if (!goes) return;
                       // Without memory to record it, a later listing of the
                       // file is not passed over (as when any step of a file
                       // runs short of memory).
                       try {
                         record.add(entry.directory->id, entry.name, outcome.traces);
                       } catch (const std::bad_alloc&) {
                       }
                     });
  const RunContext run{options.job, console, goes ? &record : nullptr, batch};
  for (std::size_t first = 0, last = 0; first < entries.size(); first = last) {
    const files::FileEntry& head = entries[first];
    for (last = first + 1; last < entries.size() && entries[last].directory == head.directory;)
      ++last;
    // Few descriptors stay open: only the directories whose files are in
    // hand (pending ones until their batch is committed).
    batch.work_in(head.directory);
    if (!visit_stretch(entries.subspan(first, last - first), run)) {
      batch.commit();
      console.flush();
      return 1;
    }
  }
  batch.commit();
  console.flush();
  return console.failed() ? 1 : 0;
}

}  // namespace cli
