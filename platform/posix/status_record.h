// Inside the platform layer only: the POSIX status record in the program's form.
#pragma once

#include <sys/stat.h>

#include "platform/file_status.h"

namespace platform {

FileStatus to_status(const struct ::stat& s);

}  // namespace platform
