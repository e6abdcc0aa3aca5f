// The run with /c: every listed file converted to standard output, so that a
// decoded file can be read through a pipe without ever being written to disk.
#pragma once

#include "cipher/stream/converter.h"
#include "cli/run_options.h"

namespace cli {

// Writes the converted bytes of each file the masks list to standard output,
// one file after another in list order; the mask "-" stands for standard
// input, read to its end. Every mask is expanded (files/file_list.h) before
// the first byte is written. Inputs are opened and locked as a run that keeps
// them does (open_locked_input), never written; nothing is created. Nothing
// goes to standard output but the converted bytes: each failure is one line
// on standard error, the text a plain run prints for it, with a conversion's
// label and outcome on one line:
//   "No such files '%s'" (the mask), "Wrong file type '%s'",
//   "Can't read attributes of file '%s'" (a file or its directory vanished
//   or was replaced since the listing; the run goes on with the next file),
//   "ENCODE   : '%s' - ERROR (can't open file '%s')" (not opened or locked, or
//   the very file standard output appends to),
//   "ENCODE   : '%s' - ERROR" (a read failed, the input changed while it was
//   read, or standard output failed; "DECODE" when decoding). An input
//   that changed while it was read has given its bytes already.
// A write to standard output that fails ends the run at once: later files are
// not opened. When nobody reads standard output any more (a closed pipe) no
// line is printed. Returns 0 when every listed file was converted whole, else
// 1; at once, with nothing printed, when standard output is not open.
int convert_to_standard_output(const RunOptions& options, cipher::Converter& converter);

}  // namespace cli
