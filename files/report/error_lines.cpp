#include "files/report/error_lines.h"

#include <cstdio>

#include "platform/terminal.h"

namespace files {

ErrorLines::ErrorLines() : console_(&pending_, platform::stderr_is_terminal()) {}

bool ErrorLines::write_out() {
  if (pending_.empty()) return false;
  // Where the error output itself fails there is nobody left to tell; the
  // exit code still says it.
  if (platform::is_console(stderr))
    static_cast<void>(platform::write_to_console(stderr, pending_));
  else
    static_cast<void>(std::fwrite(pending_.data(), 1, pending_.size(), stderr));
  pending_.clear();
  return true;
}

}  // namespace files
