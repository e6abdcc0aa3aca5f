// The conversion of one file from the file list, from its output to, with /m
// or /o, the wiping, deletion and replacement of the input.
#pragma once

#include <optional>

#include "cipher/stream/converter.h"
#include "files/console.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "files/locked_input.h"

namespace files {

// Converts the regular file `entry`, whose directory handle the caller has
// just checked (checked_handle), as `options` ask, and prints one line per
// step on `console`. Returns 0 when every step succeeded, -1 when one failed
// (after printing why). Every step acts through the directory handles, never
// through the path, which only the texts show. An output is this job's own
// from its creation until it has its final name: locked exclusively, and
// removed when the job ends early, by a failed step or an exception (which
// is passed on, the input intact). The steps:
//  1. The output folder (choose_output_path); on failure -1, nothing more
//     printed. With /o the output is created here beside the input, without
//     a name where the system allows (else under a temporary one); when every
//     such name is taken, " - ERROR (no free temporary name for '%s')\n"
//     with the path, -1.
//  2. "ENCODE   : '%s'" or "DECODE   : '%s'" with the path.
//  3. Without `in` (the input could not be opened and locked, for instance
//     another run's output: open_locked_input)
//     " - ERROR (can't open file '%s')\n" with the path. Otherwise the label
//     is flushed unless the output is no terminal, the input stays and it is
//     no longer than a chunk: its outcome follows at once then.
//  4. In "Cod": an earlier output of that name that is no regular file, is
//     read-only or is the input itself is refused, and the output is created
//     there; on failure (or with /o when step 1 could not create it)
//     " - ERROR (can't open file '%s')\n" with the output path (in "Cod" its
//     final one, with /o the input's path while the output has no name). In
//     a "Cod" this run created, an earlier output can only be one the run
//     made itself (a file listed twice): it is looked at only when the
//     finished output's rename, which replaces nothing, finds its name taken,
//     and refused then with the same text.
//  5. The conversion. The input must then be unchanged and read whole; with
//     /m or /o the output is synced; it gets the input's permission bits (as
//     root also its owner and group); in "Cod" it is named over the earlier
//     output, checked to be under that name (with /m) and closed, and with
//     /m "Cod" synced. " - OK\n" or " - ERROR\n" completes the label's line,
//     followed by "*** ERROR (can't set mode %o for file '%s')\n" (mode word,
//     output path) when the permission bits could not be set. A failed
//     conversion removes its output; so does an interrupt (SIGINT, SIGTERM,
//     SIGHUP) until the removal steps begin.
//  6. Only with /m or /o and after a successful conversion, the removal
//     steps, begun once the output is complete and synced, before it takes
//     its final name: an interrupt meanwhile is acted on after them. The
//     input's name goes first, then its bytes (wipe.h): with /m the name is
//     moved aside, checked and removed; with /o the output is linked under a
//     temporary name and exchanged with the input in one rename, and the
//     input's new (temporary) name removed. "  CLEAN  : '%s'" is printed
//     first; then " - OK\n" (wiped), " - ERROR (can't open file)\n" (not
//     writable, read-only, or its name could not be taken away: nothing
//     written) or " - ERROR\n" (more names than one, changed since the
//     conversion, or a write or sync failed); then "  DELETE : '%s'" and
//     " - OK\n" once the name is gone, " - ERROR\n" when it stays (the input
//     whole; with /o the output removed).
//  7. Only with /o, once the name was taken: "  RENAME : '%s' => '%s'"
//     (temporary path, path), the output closed and the directory synced,
//     " - OK\n" or " - ERROR\n".
// `in` is the entry's input as open_locked_input gave it, opened before any
// of these steps. `converter` serves every file of the run; `watcher`, when
// set, is called with the conversion's progress (tests act through it while a
// file converts).
int convert_one_file(const FileEntry& entry, std::optional<LockedInput> in,
                     const JobOptions& options, cipher::Converter& converter, Console& console,
                     const cipher::ProgressCallback& watcher = {});

// The same, opening and locking the input first.
int convert_one_file(const FileEntry& entry, const JobOptions& options,
                     cipher::Converter& converter, Console& console,
                     const cipher::ProgressCallback& watcher = {});

}  // namespace files
