// The process's standard input, output and error. A program started with one
// of them closed would hand its number to the first file it opens, and the
// report meant for standard output would be written into that file; a
// conversion that reads or writes them itself takes them as descriptors, with
// no C library buffer in between.
#pragma once

#include <cstdio>

#include "platform/descriptor.h"

namespace platform {

// Which of descriptors 0, 1 and 2 were closed when the program started.
struct StandardDescriptors {
  bool closed[3] = {false, false, false};
  bool was_closed(int fd) const { return fd >= 0 && fd < 3 && closed[fd]; }
};

// Opens each of descriptors 0, 1 and 2 that is closed on the null device
// (reads find the end at once, writes vanish), so that no file of the run can
// take its number; where the null device cannot be opened, on the root
// directory, on which reads and writes fail. On Windows a missing standard
// handle and its C descriptor get the NUL device. To be called first in main,
// before anything opens a file.
StandardDescriptors open_closed_standard_descriptors();

// The stream for standard output once that is done: stdout, except on Windows
// where the C library bound stdout to no descriptor at start-up.
std::FILE* standard_output_stream();

// A duplicate of standard input (standard output) that the Fd owns, so that
// closing it leaves the process's own descriptor open. Empty when that is not
// open.
Fd standard_input();
Fd standard_output();

}  // namespace platform
