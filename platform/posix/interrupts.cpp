#include "platform/interrupts.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/ending_signals.h"
#include "platform/posix/default_action.h"

namespace platform {

namespace {

// The handler may run between any two instructions, on any thread: it reads
// only the directory and name below after the flag, and the flag is raised
// (with release order) only once both are complete, and lowered before either
// changes.
char partial_name[PATH_MAX];
int partial_dir = AT_FDCWD;
std::atomic<int> partial_set{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the flag");

// While a guard holds interrupts (hold_state == holding), a signal is only
// noted (its number stored in hold_state) and acted on when the guard ends.
// This costs no system call per guard, and it holds the signal back on every
// thread, not only on the one whose mask a sigprocmask would change.
constexpr int not_holding = 0;
constexpr int holding = -1;
std::atomic<int> hold_state{not_holding};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler swaps the state");

void clean_up_and_end(int sig) {
  if (partial_set.load(std::memory_order_acquire)) unlinkat(partial_dir, partial_name, 0);
  take_default_action(sig);
}

void on_interrupt(int sig) {
  int expected = holding;
  if (hold_state.compare_exchange_strong(expected, sig)) return;
  // A second signal while one is already noted changes nothing.
  if (expected != not_holding) return;
  clean_up_and_end(sig);
}

}  // namespace

void install_interrupt_cleanup() {
  signal(SIGXFSZ, SIG_IGN);
  const sigset_t ending = ending_signal_set();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending, sig) != 1) continue;
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sa.sa_mask = ending;  // one cleanup at a time
    sigaction(sig, &sa, nullptr);
  }
}

HoldInterrupts::HoldInterrupts() {
  // Only the outermost guard holds and releases.
  int expected = not_holding;
  held_ = hold_state.compare_exchange_strong(expected, holding) ? 1u : 0u;
}

HoldInterrupts::~HoldInterrupts() {
  if (held_ == 0) return;
  const int noted = hold_state.exchange(not_holding);
  if (noted != holding) clean_up_and_end(noted);
}

namespace {

std::error_code publish_partial(int dir, const std::string& name) {
  partial_set.store(0);
  if (name.size() >= sizeof partial_name) return std::make_error_code(std::errc::filename_too_long);
  std::memcpy(partial_name, name.c_str(), name.size() + 1);
  partial_dir = dir;
  partial_set.store(1, std::memory_order_release);
  return {};
}

}  // namespace

std::error_code set_partial_output(const Directory& dir, const std::string& name) {
  return publish_partial(dir.descriptor(), name);
}

void clear_partial_output() { partial_set.store(0); }

void remove_partial_output() {
  HoldInterrupts hold;
  if (partial_set.exchange(0)) unlinkat(partial_dir, partial_name, 0);
}

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
