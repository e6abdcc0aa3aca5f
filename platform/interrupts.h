// What an interrupted run leaves behind. While a file's output is being
// written it is incomplete; a signal that would end the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT and the others of platform/ending_signals.h) then
// removes it and ends the process by that same signal, so that no
// half-written file looks like a converted one. Once the output is complete it is never removed:
// with /o it may be the only copy of the data.
#pragma once

#include <string>
#include <system_error>

#include "platform/directory.h"

namespace platform {

// Installs the handlers for every signal that would end the process (a signal
// that was ignored when the program started stays ignored; on Windows the
// console's control events), and ignores SIGXFSZ, so that
// a write beyond the file size limit fails with EFBIG instead of killing the
// process midway through a job.
void install_interrupt_cleanup();

// Ignores SIGPIPE: a closed pipe on standard output then fails the write
// (EPIPE) instead of ending the process between two steps of a file.
void ignore_broken_pipe();

// Holds the interrupt signals back while it lives, so that opening an output
// and registering it happen as one step: a signal that arrives meanwhile is
// acted on when the guard ends.
class HoldInterrupts {
 public:
  HoldInterrupts();
  ~HoldInterrupts();
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

 private:
  unsigned held_ = 0;  // 1 when this guard began the hold (guards nest)
};

// Registers the file `name` in `dir` as the partial output that an interrupt
// removes; `dir` must stay open until the registration is cleared or replaced.
// Returns a cleared code, or filename_too_long when the name is too long to be
// kept (nothing is registered then).
[[nodiscard]] std::error_code set_partial_output(const Directory& dir, const std::string& name);
// From now on an interrupt removes nothing.
void clear_partial_output();
// Removes the registered partial output now, as an interrupt would, and
// clears the registration: for a file whose steps were cut short by an
// exception (no memory) while its output was incomplete.
void remove_partial_output();

}  // namespace platform
