#include "files/report/error_lines.h"

#include <cstdio>

namespace files {

bool ErrorLines::write_out() {
  if (pending_.empty()) return false;
  // Where the error output itself fails there is nobody left to tell; the
  // exit code still says it.
  static_cast<void>(std::fwrite(pending_.data(), 1, pending_.size(), stderr));
  pending_.clear();
  return true;
}

}  // namespace files
