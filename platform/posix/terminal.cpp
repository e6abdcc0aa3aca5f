/*
 * Asks the system about the standard streams on each call, keeping no state, and passes console
 * text on as plain bytes.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

std::string_view system_name() {
#if defined(__linux__)
  return "Linux";
#else
  return "Unix";
#endif
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// 0 means the width is unknown: standard output is no terminal, or the terminal reports no size.
int terminal_columns() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

bool is_console(std::FILE*) { return false; }

// False on a short write; empty text succeeds, as 0 == 0.
bool write_to_console(std::FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

}  // namespace platform
