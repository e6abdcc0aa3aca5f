// Preloaded into the binary by tests (LD_PRELOAD) to fail one call the
// program makes through the C library's syscall() with a chosen error, for
// the calls that strace cannot name (fchmodat2 is newer than the strace of
// Debian 12). Configured by the environment:
//   CORVOS2_FAULT_SYSCALL  the system call number
//   CORVOS2_FAULT_WHEN     which call of it fails, counting from 1
//   CORVOS2_FAULT_ERRNO    the error number it fails with
//   CORVOS2_FAULT_LOG      a file that gets one line per fault that fired,
//                          so that a test can prove it did
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

long env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : -1;
}

long calls_seen = 0;

}  // namespace

extern "C" long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& x : a) x = va_arg(ap, long);  // the kernel's six argument registers
  va_end(ap);
  if (number == env_number("CORVOS2_FAULT_SYSCALL") &&
      ++calls_seen == env_number("CORVOS2_FAULT_WHEN")) {
    if (const char* log = std::getenv("CORVOS2_FAULT_LOG")) {
      const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      char line[64];
      const int n =
          std::snprintf(line, sizeof line, "syscall %ld #%ld failed\n", number, calls_seen);
      if (fd >= 0) {
        if (write(fd, line, static_cast<size_t>(n)) != n) {
        }
        close(fd);
      }
    }
    errno = static_cast<int>(env_number("CORVOS2_FAULT_ERRNO"));
    return -1;
  }
  using real_fn = long (*)(long, ...);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
