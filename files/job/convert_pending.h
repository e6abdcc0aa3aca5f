// The conversion of one file from the file list up to its output complete
// and without a name, as named steps (CONTRIBUTING.md tells its journey):
// each step returns what happened and the job prints the line that says so.
// What follows, from the shared sync of the outputs on, is the batch's
// commit (files/batch.h).
#pragma once

#include <functional>
#include <string>

#include "cipher/stream/converter.h"
#include "files/job/pending_file.h"
#include "files/output/job_options.h"
#include "files/report/console.h"
#include "files/turn/locked_input.h"
#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

// The steps of one file up to its output complete and without a name (or,
// where it needs one, under a temporary name): the folder, the label, the
// output, the conversion, its checks, dates and access. Calls `go_alone`
// before the label when the file must go on its own (it takes long, or
// `alone` is already set) or, later, when its output turns out to have a name:
// the files before it are then committed first. `opened` is taken over only
// when the output is complete; after a failure it is still the caller's, read
// up to where the conversion stopped.
void convert_pending(PendingFile& p, OpenedInput& opened, const JobOptions& options,
                     cipher::Converter& converter, Console& run,
                     const std::function<void()>& go_alone);

// An earlier output that is read-only, no regular file or the input itself
// (through another name) is kept as it is.
bool earlier_output_may_go(const platform::Directory& folder, const std::string& name,
                           const platform::FileStatus& input);

}  // namespace files
