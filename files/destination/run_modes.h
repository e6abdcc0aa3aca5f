// The modes of a run that writes output files (files/job/job_modes.h), chosen
// once from what the command line asks.
#pragma once

#include "files/job/job_modes.h"
#include "files/output/job_options.h"

namespace files {

// The steps that `options` ask for: outputs in "Cod" or in place, inputs
// kept, removed or replaced. (With standard output the run is another one,
// files/destination/to_standard_output.h, with no outputs and no commit.)
JobModes modes_for(const JobOptions& options);

}  // namespace files
