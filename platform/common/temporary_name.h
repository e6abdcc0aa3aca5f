// Inside the platform layer only: how every system chooses the temporary name
// of a file, and tries the next one while a name is taken.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "platform/common/system_calls.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"

namespace platform {

// `base` cut to at most `n` bytes, backing off to the start of a UTF-8
// character so that the printed name stays readable (by at most three bytes:
// a name in another encoding is cut where it must be).
std::string shortened(const std::string& base, std::size_t n);

// Tries `stem` + temp_suffix(this process, c) + `tail` for c = 0, a .. z
// until `take(name)` (an exclusive create, link or rename to that name,
// answering why it failed) succeeds or fails for another reason than a taken
// name; `name` is left with the last name tried. A cleared code, or why not
// (name_taken when all are taken).
template <typename Take>
[[nodiscard]] std::error_code try_temporary_names(const std::string& stem, const std::string& tail,
                                                  std::string& name, const Take& take) {
  std::error_code error;
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz")) {
    name = stem + temp_suffix(process_id(), c) + tail;
    error = take(name);
    if (!name_taken(error)) return error;
  }
  return error;
}

// try_temporary_names for `base` + "_", `base` shortened where the name does
// not fit the file system of `dir`. Its limit is asked only then, so that the
// many short names of a run cost no extra call.
template <typename Take>
[[nodiscard]] std::error_code take_temporary_name(const Directory& dir, const std::string& base,
                                                  std::string& name, const Take& take) {
  constexpr std::size_t suffix = 7;  // "_" and six characters
  if (base.size() + suffix <= usual_name_limit) {
    const std::error_code error = try_temporary_names(base + "_", "", name, take);
    if (error != std::errc::filename_too_long) return error;
  }
  const std::size_t limit = name_limit(dir);
  return try_temporary_names(shortened(base, limit > suffix ? limit - suffix : 0) + "_", "", name,
                             take);
}

}  // namespace platform
