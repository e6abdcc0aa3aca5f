// Reading a secret (a password) that never appears on the command line: typed
// on the terminal with echo off, or read from an open descriptor. The bytes go
// into the caller's buffer only, as given: no character-set conversion, no
// trimming beyond what each function says.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

enum class SecretRead {
  done,      // the secret's bytes are in the buffer
  not_open,  // the descriptor is not open
  too_long,  // more bytes than the buffer holds; what was read is in it
  failed,    // a read error
};

// Reads descriptor `fd` to its end into `buffer`, setting `length` to the bytes
// read. Returns too_long as soon as the input does not fit. The descriptor is
// left open, at wherever the reading stopped.
[[nodiscard]] SecretRead read_descriptor_to_end(int fd, std::span<char> buffer,
                                                std::size_t& length);

// True when descriptor `fd` is open on a terminal (on Windows, the console).
bool is_terminal(int fd);

// The process's terminal (/dev/tty, also when standard input and output are
// redirected), or the terminal open as a given descriptor, with echo off while
// this lives. Its settings are put back exactly as they were when it is
// destroyed, and also when the process is interrupted meanwhile (by any signal
// of platform/ending_signals.h): then the process ends by that signal. Ctrl-Z
// likewise gives the terminal back as it was while the process is stopped, and
// echo goes off again when it continues. Only one may live at a time.
class HiddenTerminal {
 public:
  HiddenTerminal();
  // The terminal open as `fd`, which stays open (and is not used) once this
  // is gone; the prompt is shown there too, on a descriptor of its own when
  // `fd` is open for reading only. On Windows the console, as above.
  explicit HiddenTerminal(int fd);
  ~HiddenTerminal();
  HiddenTerminal(const HiddenTerminal&) = delete;
  HiddenTerminal& operator=(const HiddenTerminal&) = delete;

  // False when the process has no terminal, or it could not be set up.
  explicit operator bool() const { return fd_ >= 0; }

  // Writes `prompt` on the terminal, reads one line into `buffer` without its
  // final "\n" (or up to the end of input, Ctrl-D), and moves the cursor to a
  // new line, since the Enter key was not echoed.
  SecretRead ask(std::string_view prompt, std::span<char> buffer, std::size_t& length);

 private:
  struct Previous;  // the signal actions in place before, put back at the end
  void take(int fd);
  std::unique_ptr<Previous> previous_;
  int fd_ = -1;
};

}  // namespace platform
