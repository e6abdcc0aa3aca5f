// Preloaded into the binary by tests (LD_PRELOAD) to make one allocation of
// the program fail as it does when memory runs out: operator new throws
// std::bad_alloc. Configured by the environment:
//   CORVOS2_FAULT_NEW_WHEN  which call of operator new fails, counting from 1
//                           in the whole process, whatever the thread
//   CORVOS2_FAULT_LOG       a file that gets one line when the fault fired,
//                           and "calls N" at the end of the process
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> calls{0};

long failing_call() {
  static const long when = [] {
    const char* v = std::getenv("CORVOS2_FAULT_NEW_WHEN");
    return v ? std::strtol(v, nullptr, 10) : -1;
  }();
  return when;
}

void log_line(const char* text, long n) {
  const char* log = std::getenv("CORVOS2_FAULT_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  const int len = std::snprintf(line, sizeof line, "%s %ld\n", text, n);
  if (write(fd, line, static_cast<size_t>(len)) != len) {
  }
  close(fd);
}

void* allocate(std::size_t n) {
  const long call = ++calls;
  if (call == failing_call()) {
    log_line("failed", call);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

// The count of calls, for a test that goes through every one of them.
struct Report {
  ~Report() { log_line("calls", calls.load()); }
} report;

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
