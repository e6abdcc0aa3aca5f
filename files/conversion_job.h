// The conversion of one file from the file list, as one job of named steps
// (CONTRIBUTING.md tells its journey); each step returns what happened and
// the job prints the line that says so.
#pragma once

#include <optional>

#include "cipher/stream/converter.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "files/locked_input.h"
#include "files/report/console.h"
#include "platform/file_status.h"

namespace files {

// converted: every step succeeded (with /m or /o the input is gone).
enum class JobEnd { converted, failed };

// What a job did that a later entry of the run may meet, whatever its end:
// the output that has a name now (in "Cod", or with /o the input's or its
// temporary one), and whether the input's name was removed or replaced.
struct JobTraces {
  std::optional<platform::FileId> named_output;
  bool input_name_taken = false;
};

struct JobOutcome {
  // Made from its end alone where the job ended before it left a trace.
  JobOutcome(JobEnd e) : end(e) {}
  JobEnd end;
  JobTraces traces;
};

// Converts the entry's input `opened` (opened by the caller before any step)
// as `options` ask, printing one line per step on `console`; `entry`'s
// directory handle was just checked (checked_handle). Every step acts through
// the directory handles; an output is removed unless it gets its final name,
// also when an exception (passed on, the input intact) ends the job.
JobOutcome convert_one_file(const FileEntry& entry, OpenedInput opened, const JobOptions& options,
                            cipher::Converter& converter, Console& console);

}  // namespace files
