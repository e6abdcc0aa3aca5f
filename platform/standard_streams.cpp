#include "platform/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Above 2, close-on-exec: a copy never takes the place of a standard stream.
Fd duplicate(int fd) { return Fd(fcntl(fd, F_DUPFD_CLOEXEC, 3)); }

}  // namespace

Fd standard_input() { return duplicate(STDIN_FILENO); }
Fd standard_output() { return duplicate(STDOUT_FILENO); }

bool reader_gone(int error) { return error == EPIPE; }

}  // namespace platform
