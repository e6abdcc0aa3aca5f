// The file loop: every mask expanded into the file list first, then each
// listed entry opened at its turn and handed to where the run's bytes go
// (CONTRIBUTING.md tells a file's way).
#pragma once

#include "cli/run_options.h"
#include "files/report/console.h"

namespace cli {

// Runs an accepted command line, reporting on `console` (with /c: converting
// to standard output, its failures on standard error,
// files/destination/to_standard_output.h; else into output files,
// files/destination/to_output_files.h, whose exit codes they say). Throws std::bad_alloc
// when the run's key or buffers cannot be had.
int run_conversions(const Run& options, files::Console& console);

}  // namespace cli
