// The temporary names of outputs, the same on every system.
#include "platform/common/temporary_name.h"

namespace platform {

std::string shortened(const std::string& base, std::size_t n) {
  // Past this, base[n] is a valid index: the first byte cut off.
  if (base.size() <= n) return base;
  const std::size_t cut = n;
  while (n > 0 && cut - n < 3 && (static_cast<unsigned char>(base[n]) & 0xc0) == 0x80) --n;
  // Still on a continuation byte after backing off: cut at the full n instead.
  if ((static_cast<unsigned char>(base[n]) & 0xc0) == 0x80) n = cut;
  return base.substr(0, n);
}

std::string temp_suffix(unsigned long pid, char c) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string d(4, '0');
  // Lowest digit first: pid 33 gives "1100"; anything from 32^4 up is dropped.
  for (char& x : d) {
    x = digits[pid % 32];
    pid /= 32;
  }
  return std::string{c, d[0], '.', d[1], d[2], d[3]};
}

}  // namespace platform
