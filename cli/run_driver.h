// The file loop: expands every mask into the file list first, then converts
// each listed regular file in turn.
#pragma once

#include "cli/run_options.h"
#include "files/console.h"

namespace cli {

// Runs the whole file loop for an accepted command line and returns the exit
// code. Prints "No such files '%s'" for a mask that matches nothing and "Wrong
// file type '%s'" for a listed path that is neither a regular file nor a
// directory (directories are skipped silently), and goes on; a failing file
// is reported by its job and the run goes on too. Returns 0 when every listed
// path was visited, and 1 at once, before any conversion, when memory for the
// file list runs out (with its message) or when a listed path's status cannot
// be read ("Can't read attributes of file '%s'"; later paths are not visited).
int run_conversions(const RunOptions& options, files::Console& console);

}  // namespace cli
