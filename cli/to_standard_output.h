// The run with /c: every listed file converted to standard output, so that a
// decoded file can be read through a pipe without ever being written to disk.
#pragma once

#include <optional>

#include "cipher/stream/converter.h"
#include "cli/run_options.h"
#include "cli/stop.h"
#include "platform/standard_streams.h"

namespace cli {

// Writes the converted bytes of each file the masks list to standard output,
// one file after another in list order; the mask "-" stands for standard
// input, read to its end. Every mask is expanded (files/file_list.h) before
// the first byte is written. Inputs are opened and locked as a run that keeps
// them does (open_and_lock), never written; nothing is created. Nothing but
// the converted bytes goes to standard output: each failure is the line a
// plain run prints for it (a conversion's label and outcome on one), on
// standard error, and the run goes on. A write to standard output that fails
// ends the run at once, silently when nobody reads it any more. Returns 0
// when every listed file was converted whole, else 1; at once, with nothing
// printed, when standard output is not open.
int convert_to_standard_output(const Run& options, cipher::Converter& converter);

// With /c, a standard output that was closed when the program started (the
// null device since) would swallow every converted byte: the run is refused
// before anything is read, its one line for standard error. Nothing else.
std::optional<Stop> refuse_closed_output(const RunOptions& options,
                                         const platform::StandardDescriptors& standard);

}  // namespace cli
