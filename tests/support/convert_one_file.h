// One file as a batch of its own, for tests that act on the job in process:
// the run converts and commits its files in batches (files/commit/commit_queue.h).
#pragma once

#include "cipher/stream/converter.h"
#include "files/list/file_list.h"
#include "files/output/job_options.h"
#include "files/report/console.h"
#include "files/turn/job_traces.h"
#include "files/turn/locked_input.h"

namespace testing_support {

// Converts the entry's input `opened` (opened by the caller before any step)
// as `options` ask, printing one line per step on `console`; `entry`'s
// directory handle was just checked (checked_handle). Every step acts through
// the directory handles; an output is removed unless it gets its final name,
// also when an exception (passed on, the input intact) ends the job. What the
// job left for later entries of a run to meet.
files::JobTraces convert_one_file(const files::FileEntry& entry, files::OpenedInput opened,
                                  const files::JobOptions& options, cipher::Converter& converter,
                                  files::Console& console);

}  // namespace testing_support
