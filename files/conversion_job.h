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
// through the path, which only the texts show. The steps:
//  1. The output folder (choose_output_path); on failure -1, nothing more
//     printed. With /o the output is created here beside the input, under a
//     temporary name; when every such name is taken,
//     " - ERROR (no free temporary name for '%s')\n" with the path, -1.
//  2. "ENCODE   : '%s'" or "DECODE   : '%s'" with the path.
//  3. Without `in` (the input could not be opened and locked:
//     open_locked_input) " - ERROR (can't open file '%s')\n" with the path.
//     Otherwise the label is flushed unless the output is no terminal, the
//     input stays and it is no longer than a chunk: its outcome follows at
//     once then.
//  4. In "Cod": an earlier output of that name that is no regular file, is
//     read-only or is the input itself is refused, and the output is created
//     under a temporary name there; on failure (or with /o when step 1 could
//     not create it) " - ERROR (can't open file '%s')\n" with the output path
//     (in "Cod" its final one). In a "Cod" this run created, an earlier
//     output can only be one the run made itself (a file listed twice): it is
//     looked at only when the finished output's rename, which replaces
//     nothing, finds its name taken, and refused then with the same text.
//  5. The conversion. The input must then be unchanged and read whole; with
//     /m or /o the output is synced; it gets the input's permission bits (as
//     root also its owner and group) and is closed; in "Cod" it is renamed
//     over the earlier output and, with /m, "Cod" synced. " - OK\n" or
//     " - ERROR\n" completes the label's line, followed by
//     "*** ERROR (can't set mode %o for file '%s')\n" (mode word, output path)
//     when the permission bits could not be set. A failed conversion removes
//     its temporary file; so does an interrupt (SIGINT, SIGTERM, SIGHUP) until
//     the rename in "Cod", or with /o until the wipe begins.
//  6. Only with /m or /o and after a successful conversion: the wipe (wipe.h;
//     with /o a change to the input found there also removes the output),
//     then "  DELETE : '%s'" and the input removed when it is still the file
//     converted, has not changed since (beyond the wipe's zeros) and is not
//     read-only, " - OK\n" or " - ERROR\n".
//  7. Only with /o: "  RENAME : '%s' => '%s'" (temporary path, path), the
//     output given the input's name (never replacing a file that took it
//     meanwhile) and the directory synced, " - OK\n" or " - ERROR\n".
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
