// The removal steps of /m and /o: once a file's output is complete, the
// input's name is taken away (removed, or replaced by the output in one
// exchange), and only then are its bytes wiped, so that no name ever leads to
// a half-wiped file.
#pragma once

#include "files/console.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "files/job_output.h"
#include "files/locked_input.h"

namespace files {

// With /m or /o, after `in` was converted into the complete, synced `out`
// (with /m already named in "Cod"). Prints "  CLEAN  : '%s'" (flushed), and
// checks the input (check_wipe). Then the name goes: with /m it is moved
// aside, checked and removed; with /o `out` is linked under a temporary name
// and exchanged with the input's name, and the temporary name the input then
// has is removed. A last content check gives the name back when the input
// changed. Only once the name is gone is the input wiped (wipe_unnamed).
// Completes the CLEAN line with " - OK\n" (wiped), " - ERROR (can't open
// file)\n" (not writable, read-only, or its name could not be taken away:
// nothing written) or " - ERROR\n" (more names than one, changed, or a
// failed write or sync); then "  DELETE : '%s'" with " - OK\n" once the name
// is gone, or " - ERROR\n" when it stays (the input whole, and with /o `out`
// left to be removed). With /o and the name gone, "  RENAME : '%s' => '%s'"
// (temporary path, path), `out` closed and the directory synced, " - OK\n"
// or " - ERROR\n". Returns 0, or -1 when the input stays or the RENAME
// failed. Whatever a step names (the temporary name, its path) is made
// before the input's name goes; the wipe itself needs no memory.
int remove_input(const FileEntry& entry, const LockedInput& in, Output& out,
                 const JobOptions& options, Console& console);

}  // namespace files
