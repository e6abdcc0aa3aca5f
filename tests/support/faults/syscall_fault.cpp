// Preloaded into the binary by tests (LD_PRELOAD) to fail one call that
// strace cannot single out: calls through the C library's syscall() (fchmodat2
// is newer than the strace of Debian 12), fchmod, a close that fails after
// letting its descriptor go (as Linux's does), and writes to one file
// whose name the test cannot know beforehand (an output born under a
// temporary name that holds the process id), on whichever thread makes them.
// Configured by the environment:
//   CORVOS2_FAULT_SYSCALL  the system call number (SYS_write, SYS_fchmod, or
//                          one made through syscall())
//   CORVOS2_FAULT_WHEN     which call of it fails, counting from 1 (in the
//                          whole process, whatever the thread)
//   CORVOS2_FAULT_ERRNO    the error number it fails with
//   CORVOS2_FAULT_SIGNAL   or: the signal the calling thread sends itself
//                          at that call (which then goes ahead)
//   CORVOS2_FAULT_PATH     writes, locks and closes count only on a
//                          descriptor whose path starts with this
//   CORVOS2_FAULT_REMOVE_NAME  with SYS_fcntl: at that lock (F_OFD_SETLK) the
//                          descriptor's name is removed first, as another
//                          run that took it would have left it, and the lock
//                          goes ahead
//   CORVOS2_FAULT_LOG      a file that gets one line per fault that fired,
//                          so that a test can prove it did (and on which
//                          thread: "helper thread" or "main thread")
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : -1;
}

std::atomic<long> calls_seen{0};

void log_fault(long number, long call) {
  const char* log = std::getenv("CORVOS2_FAULT_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[96];
  const char* thread = gettid() == getpid() ? "main thread" : "helper thread";
  const int n =
      std::snprintf(line, sizeof line, "syscall %ld #%ld failed on the %s\n", number, call, thread);
  if (syscall(SYS_write, fd, line, static_cast<size_t>(n)) != n) {
  }
  close(fd);
}

// True when this call of `number` is the one to fail; errno is then set, or
// the signal sent (and false returned, so that the call goes ahead).
bool fault_here(long number) {
  if (number != env_number("CORVOS2_FAULT_SYSCALL")) return false;
  const long call = ++calls_seen;
  if (call != env_number("CORVOS2_FAULT_WHEN")) return false;
  log_fault(number, call);
  if (const long sig = env_number("CORVOS2_FAULT_SIGNAL"); sig > 0) {
    syscall(SYS_tgkill, getpid(), gettid(), sig);
    return false;
  }
  errno = static_cast<int>(env_number("CORVOS2_FAULT_ERRNO"));
  return true;
}

// The path the descriptor leads to, "" when it cannot be told.
bool path_of(int fd, char (&target)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return true;
}

bool on_chosen_path(int fd) {
  const char* prefix = std::getenv("CORVOS2_FAULT_PATH");
  if (!prefix) return true;
  char target[4096];
  return path_of(fd, target) && std::strncmp(target, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

extern "C" long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& x : a) x = va_arg(ap, long);  // the kernel's six argument registers
  va_end(ap);
  if (number != SYS_write && number != SYS_fchmod && number != SYS_fcntl && number != SYS_close &&
      fault_here(number))
    return -1;
  using real_fn = long (*)(long, ...);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int fchmod(int fd, mode_t mode) {
  if (fault_here(SYS_fchmod)) return -1;
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  if (env_number("CORVOS2_FAULT_SYSCALL") == SYS_write && on_chosen_path(fd) &&
      fault_here(SYS_write))
    return -1;
  return syscall(SYS_write, fd, data, n);
}

// Linux lets the descriptor go whatever close reports (its locks with it):
// the failing close is made, then says why not.
extern "C" int close(int fd) {
  if (env_number("CORVOS2_FAULT_SYSCALL") == SYS_close && on_chosen_path(fd) &&
      fault_here(SYS_close)) {
    const int error = errno;
    syscall(SYS_close, fd);
    errno = error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_close, fd));
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);  // every command the program uses takes one or none
  va_end(ap);
  if (cmd == F_OFD_SETLK && env_number("CORVOS2_FAULT_SYSCALL") == SYS_fcntl &&
      on_chosen_path(fd)) {
    char target[4096];
    if (env_number("CORVOS2_FAULT_REMOVE_NAME") > 0 && path_of(fd, target) && fault_here(SYS_fcntl))
      unlink(target);
    else if (env_number("CORVOS2_FAULT_REMOVE_NAME") <= 0 && fault_here(SYS_fcntl))
      return -1;
  }
  return static_cast<int>(syscall(SYS_fcntl, fd, cmd, arg));
}
