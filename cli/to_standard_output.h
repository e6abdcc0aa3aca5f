// What of the run with /c is the command line's: a standard output that
// cannot take the converted bytes (files/to_standard_output.h streams them).
#pragma once

#include <optional>

#include "cli/run_options.h"
#include "cli/stop.h"
#include "platform/standard_streams.h"

namespace cli {

// With /c, a standard output that was closed when the program started (the
// null device since) would swallow every converted byte: the run is refused
// before anything is read, its one line for standard error. Nothing else.
std::optional<Stop> refuse_closed_output(const RunOptions& options,
                                         const platform::StandardDescriptors& standard);

}  // namespace cli
