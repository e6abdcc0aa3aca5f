// Inside the POSIX platform layer only: errno, which the system sets when a
// call fails, read right after that call as a value.
#pragma once

#include <cerrno>
#include <system_error>

namespace platform {

[[nodiscard]] inline std::error_code last_error() { return {errno, std::generic_category()}; }

// Why `result` is empty, or a cleared code when it is not.
template <class T>
[[nodiscard]] std::error_code error_unless(const T& result) {
  return result ? std::error_code() : last_error();
}

}  // namespace platform
