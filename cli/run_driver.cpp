#include "cli/run_driver.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cipher/converter.h"
#include "cipher/key.h"
#include "files/console.h"
#include "files/conversion_job.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "files/locked_input.h"
#include "platform/directory.h"
#include "platform/interrupts.h"

namespace cli {

namespace {

// Visits one entry; false when the run must stop (its directory or the file
// itself vanished).
bool visit(const files::FileEntry& entry, const files::JobOptions& job,
           cipher::Converter& converter, files::Console& console) {
  const platform::Directory* dir = files::checked_handle(*entry.directory);
  if (!dir) {
    console.cannot_read_attributes(entry.path);
    return false;
  }
  // A file the listing saw as regular is opened straight away; only when that
  // finds no regular file does its status tell what is there now.
  std::optional<files::LockedInput> in;
  bool unopened = true;
  if (entry.regular)
    in = files::open_locked_input(*dir, entry.name, job.input_goes_away(), &unopened);
  if (unopened) {
    const std::optional<platform::FileStatus> st =
        platform::status_without_following_links(*dir, entry.name);
    if (!st) {
      console.cannot_read_attributes(entry.path);
      return false;
    }
    if (st->kind == platform::FileKind::other) console.wrong_file_type(entry.path);
    if (st->kind != platform::FileKind::regular) return true;
    // A regular file that could not be opened is reported after its label.
    if (!entry.regular) in = files::open_locked_input(*dir, entry.name, job.input_goes_away());
  }
  files::convert_one_file(entry, std::move(in), job, converter, console);
  return true;
}

}  // namespace

int run_conversions(const RunOptions& options, files::Console& console) {
  // The parser accepted the password only when it makes a key.
  const std::optional<cipher::Key> key = cipher::Key::from_password(options.password);
  if (!key) return 1;
  cipher::Converter converter(*key, options.job.direction);
  platform::install_interrupt_cleanup();
  // A closed pipe must not end the process between two steps of a file.
  platform::ignore_broken_pipe();

  // Every mask is expanded before the first conversion, so that the files the
  // run creates (copies in "Cod", temporary names) are never visited.
  std::optional<std::vector<files::FileEntry>> list = files::expand_masks(options.masks, console);
  if (!list) return 1;
  if (console.failed()) return 1;
  files::ListedDirectory* current = nullptr;
  for (const files::FileEntry& entry : *list) {
    // Few descriptors stay open: only the directory whose files are in hand.
    if (current && current != entry.directory.get()) files::put_aside(*current);
    current = entry.directory.get();
    if (!visit(entry, options.job, converter, console)) return 1;
    // A report that is being lost must not go on unread: the file in hand is
    // finished, the next one not begun.
    if (console.failed()) return 1;
  }
  console.flush();
  return console.failed() ? 1 : 0;
}

}  // namespace cli
