// Letters as the command line and folder names compare them: only A to Z have
// a lower case here, whatever the locale, and bytes of UTF-8 names stay as
// they are.
#pragma once

namespace platform {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace platform
