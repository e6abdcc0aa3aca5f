// The signals that end the process unless it handles them, as the POSIX side
// of the platform layer handles them: an interrupt removes a partial output, a
// prompt puts the terminal back, before the process ends by the signal.
#pragma once

#include <signal.h>

namespace platform {

// Every signal whose default action ends the process and that can be caught:
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR and SIGLOST where the system
// has them, and the real-time signals from SIGRTMIN to SIGRTMAX as the C
// library reports them (it keeps those below for itself). Left out: SIGPIPE
// and SIGXFSZ, which the run ignores so that the write fails and is reported,
// and the signals that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS), which cannot wait for a step to
// finish and keep their core dump.
sigset_t ending_signal_set();

}  // namespace platform
