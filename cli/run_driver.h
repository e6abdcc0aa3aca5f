// The file loop: every mask expanded into the file list first, then each
// listed regular file converted in turn (CONTRIBUTING.md tells a file's way).
#pragma once

#include "cli/run_options.h"
#include "files/report/console.h"

namespace cli {

// Runs an accepted command line, reporting on `console` (with /c: converting
// to standard output, its failures on standard error), and returns the exit
// code: 0 when every listed path was visited; 1 when memory for the file list
// ran out, a listed path's status could not be read or its directory changed
// (later paths not visited), or the report could not be written (the file in
// hand finished). A file that fails, also for want of memory, is reported and
// the run goes on. Throws std::bad_alloc when the run's key or buffers cannot
// be had.
int run_conversions(const Run& options, files::Console& console);

}  // namespace cli
