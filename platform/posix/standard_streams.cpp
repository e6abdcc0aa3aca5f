#include "platform/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

StandardDescriptors open_closed_standard_descriptors() {
  StandardDescriptors s;
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    s.closed[fd] = true;
    // The lowest free number is this one: those below it are open by now.
    int got = open("/dev/null", O_RDWR);
    if (got < 0) got = open("/", O_RDONLY | O_DIRECTORY);
    if (got >= 0 && got != fd) close(got);
  }
  return s;
}

std::FILE* standard_output_stream() { return stdout; }

namespace {

// Above 2, close-on-exec: a copy never takes the place of a standard stream.
Fd duplicate(int fd) { return Fd(fcntl(fd, F_DUPFD_CLOEXEC, 3)); }

}  // namespace

Fd standard_input() { return duplicate(STDIN_FILENO); }
Fd standard_output() { return duplicate(STDOUT_FILENO); }

}  // namespace platform
