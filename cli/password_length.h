// The longest password read from the terminal or a descriptor: the reader
// sizes its buffer by it, and the stop that refuses a longer one names it.
#pragma once

#include <cstddef>

namespace cli {

constexpr std::size_t max_password_length = 64 * 1024;

}  // namespace cli
