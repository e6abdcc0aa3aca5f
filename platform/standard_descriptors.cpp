#include "platform/standard_descriptors.h"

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

std::FILE* standard_output() { return stdout; }

}  // namespace platform
