// Inside the platform layer only: what every system checks before it removes
// or moves aside a file a job has locked.
#pragma once

#include <optional>

#include "platform/directory_entries.h"
#include "platform/file_status.h"

namespace platform {

// Nothing when `st`, read through the name about to go, is the regular file
// `expected` and not read-only; else why it must stay: not_that_file (another
// file, or no regular file, took the name; asked first, since a read-only file
// that is not the job's is none of its business) or read_only.
std::optional<Removal> removal_refused(const FileStatus& st, const FileId& expected);

}  // namespace platform
