// The conversion of one file from the file list up to its output complete
// and without a name, as named steps (CONTRIBUTING.md tells its journey):
// each step returns what happened and the job prints the line that says so.
// What follows, from the shared sync of the outputs on, is the batch's
// commit (files/commit/commit_queue.h).
#pragma once

#include <cstdint>
#include <string>

#include "cipher/stream/converter.h"
#include "files/job/job_modes.h"
#include "files/job/pending_file.h"
#include "files/report/console.h"
#include "files/turn/locked_input.h"
#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

// A conversion of more than a mebibyte takes long enough that its label must
// show at once (and its file goes on its own: files/commit/commit_policy.h).
bool takes_long(std::uint64_t input_size);

// What became of a file's output when it was made.
enum class OutputMade {
  unnamed,           // made, without a name (or with one that goes with the process)
  outlives_process,  // made, under a temporary name that would outlive the process
  failed,            // not made: the file's line is complete
  no_room,           // not made for want of room on the device: the line is complete
};

// The first steps of one file: its output folder, its label, its output made
// (with /o beside the input, before the label). The label is printed on
// `p.console`, and flushed at once when `p.alone` and the file may take long
// or a user watches. Nothing is converted yet; `opened` stays the caller's.
OutputMade make_output(PendingFile& p, const OpenedInput& opened, const JobModes& modes);

// What became of a file's conversion into the output make_output made.
enum class Produced {
  converted,  // complete and without its final name: `p.converted`
  failed,     // the line is complete, the output removed
  no_room,    // as failed, for want of room on the device
};

// The rest of the steps up to the output complete and without its final
// name (or, where it needs one, under a temporary name): the conversion, its
// checks, dates and access. `opened` is taken over only when the output is
// complete; after a failure it is still the caller's, read up to where the
// conversion stopped.
Produced produce_output(PendingFile& p, OpenedInput& opened, const JobModes& modes,
                        cipher::Converter& converter);

// An earlier output that is read-only, no regular file or the input itself
// (through another name) is kept as it is.
bool earlier_output_may_go(const platform::Directory& folder, const std::string& name,
                           const platform::FileStatus& input);

}  // namespace files
