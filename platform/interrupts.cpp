#include "platform/interrupts.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <string>

#include "platform/path.h"

namespace platform {

namespace {

const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may run between any two instructions: it reads only this buffer
// and the flag, and the flag is set only after the buffer is complete.
char partial_path[PATH_MAX];
volatile sig_atomic_t partial_set = 0;

void on_interrupt(int sig) {
  if (partial_set) unlink(partial_path);
  // End the process by this very signal, so that the caller sees what ended it.
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : interrupt_signals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void install_interrupt_cleanup() {
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : interrupt_signals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sa.sa_mask = interrupt_set();  // one cleanup at a time
    sigaction(sig, &sa, nullptr);
  }
}

HoldInterrupts::HoldInterrupts() {
  const sigset_t set = interrupt_set();
  sigset_t old;
  if (sigprocmask(SIG_BLOCK, &set, &old) != 0) return;
  for (unsigned i = 0; i < std::size(interrupt_signals); ++i)
    if (!sigismember(&old, interrupt_signals[i])) held_ |= 1u << i;
}

HoldInterrupts::~HoldInterrupts() {
  // Only what this guard held back is let through again.
  sigset_t set;
  sigemptyset(&set);
  for (unsigned i = 0; i < std::size(interrupt_signals); ++i)
    if (held_ & (1u << i)) sigaddset(&set, interrupt_signals[i]);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int set_partial_output(const char* path) {
  partial_set = 0;
  const std::string p = os_path(path);
  if (p.size() >= sizeof partial_path) return -1;
  std::memcpy(partial_path, p.c_str(), p.size() + 1);
  partial_set = 1;
  return 0;
}

void clear_partial_output() { partial_set = 0; }

}  // namespace platform
