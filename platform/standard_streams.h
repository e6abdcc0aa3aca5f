// The process's standard input and output as descriptors, for a conversion
// that reads or writes them itself, with no C library buffer in between.
#pragma once

#include "platform/descriptor.h"

namespace platform {

// A duplicate of standard input (standard output) that the Fd owns, so that
// closing it leaves the process's own descriptor open. Empty, with errno, when
// that is not open.
Fd standard_input();
Fd standard_output();

// True when `error`, the errno of a failed write, says that nobody reads the
// other end any more (a pipe whose reader has gone).
bool reader_gone(int error);

}  // namespace platform
