// The file loop: expands every mask into the file list first, then converts
// each listed regular file in turn.
#pragma once

#include "cli/run_options.h"
#include "files/report/console.h"

namespace cli {

// Runs the whole file loop for an accepted command line, writing on
// `console`, and returns the exit code. Prints "No such files '%s'" for a mask that matches nothing
// and "Wrong file type '%s'" for a listed path that is neither a regular file nor a directory
// (directories are skipped silently), and goes on; a failing file is reported by its job and the
// run goes on too, also when its steps run out of memory (its line then ends in " - ERROR").
// Returns 0 when every listed path was visited; 1 when memory for the file list
// runs out (with its message, before any conversion), when a listed path's status cannot be read or
// its directory is no longer the one listed ("Can't read attributes of file '%s'"; later paths are
// not visited), or when writing to standard output failed (the file in hand is finished, later ones
// are not begun). With /c the run is convert_to_standard_output's instead, which
// writes nothing on `console`. Throws std::bad_alloc when the run's own key or
// buffers cannot be had.
int run_conversions(const RunOptions& options, files::Console& console);

}  // namespace cli
