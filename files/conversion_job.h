// The conversion of one file from the file list, from its output path to, with
// /m or /o, the wiping, deletion and replacement of the input.
#pragma once

#include <cstdint>

#include "files/console.h"
#include "files/job_options.h"

namespace files {

// Converts the regular file `path`, whose mode word (platform/file_status.h)
// is `mode`, as `options` ask, and prints one line per step on `console`. Returns 0 when every step
// succeeded, -1 when one failed (after printing why). The steps:
//  1. The output path (make_out_file_name); on failure -1, nothing more printed.
//  2. "ENCODE   : '%s'" or "DECODE   : '%s'" with `path`, standard output
//     the console flushed.
//  3. The conversion: input opened (" - ERROR (can't open file '%s')\n" with
//     `path`), output opened, never when it is the input itself, never through a
//     link, exclusively with /o (" - ERROR (can't open file '%s')\n" with the
//     output path); the cipher run; the output flushed, with /m or /o synced to
//     the disk; both streams closed (a failed close of the output fails the
//     conversion); with /m or /o the output's directory synced. " - OK\n" or " - ERROR\n" completes
//     the label's line. While the output is written, an interrupt (SIGINT, SIGTERM, SIGHUP) removes
//     it and ends the process (platform/interrupts.h).
//  4. The output gets the input's permission bits; on failure
//     "*** ERROR (can't set mode %o for file '%s')\n" (mode word, output path).
//  5. Only with /m or /o and after a successful conversion: the input is wiped
//     (clean_file; its result does not stop the job), then
//     "  DELETE : '%s'" and the input removed, " - OK\n" or " - ERROR\n". Both
//     act only when `path` still names the file that was converted.
//  6. Only with /o: "  RENAME : '%s' => '%s'" (temporary path, `path`), the
//     output renamed to `path` and the directory synced, " - OK\n" or
//     " - ERROR\n".
int do_next_file(const char* path, std::uint16_t mode, const JobOptions& options, Console& console);

}  // namespace files
