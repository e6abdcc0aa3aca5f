/*
 * Names the signals that end the program, and ends the program by one of them as if no handler
 * were set.
 */
#include "platform/ending_signals.h"

#include <initializer_list>

#include "platform/posix/default_action.h"

namespace platform {

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU})
    sigaddset(&set, sig);
#ifdef SIGPOLL
  sigaddset(&set, SIGPOLL);  // SIGIO on Linux
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGLOST
  sigaddset(&set, SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
  return set;
}

void take_default_action(int sig) {
  // Comes before the unblocking: a signal already pending would otherwise run the old handler
  // again.
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // Within its own handler the signal is normally blocked, and raise alone would leave it pending.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

}  // namespace platform
