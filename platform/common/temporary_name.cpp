// The temporary names of outputs, the same on every system.
#include "platform/directory_entries.h"

namespace platform {

std::string temp_suffix(unsigned long pid, char c) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string d(4, '0');
  for (char& x : d) {
    x = digits[pid % 32];
    pid /= 32;
  }
  return std::string{c, d[0], '.', d[1], d[2], d[3]};
}

}  // namespace platform
