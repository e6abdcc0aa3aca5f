// The run that the command line asks for, chosen once when it starts: where
// its files go (a destination: output files or standard output) and, for
// output files, the modes their jobs and commits go through
// (files/job/job_modes.h).
#pragma once

#include <memory>

#include "cipher/stream/converter.h"
#include "files/destination/run_destination.h"
#include "files/job/job_modes.h"
#include "files/output/job_options.h"
#include "files/report/console.h"

namespace files {

// The destination of a run converting with `converter` as `options` ask,
// reporting output files on `console`; nothing when standard output is to
// take the stream and is not open.
std::unique_ptr<RunDestination> destination_for(const JobOptions& options,
                                                cipher::Converter& converter, Console& console);

// The steps that `options` ask for: outputs in "Cod" or in place, inputs
// kept, removed or replaced. (With standard output the run has no outputs
// and no commit.)
JobModes modes_for(const JobOptions& options);

}  // namespace files
