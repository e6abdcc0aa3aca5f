// What the program needs to know about the console it writes to.
#pragma once

#include <string_view>

namespace platform {

// The system this build runs on, as the banner and the help name it:
// "Linux" or "Windows".
std::string_view system_name();

// True when standard output is a terminal (not a file, pipe or /dev/null).
bool stdout_is_terminal();

// Width of the terminal on standard output in columns, or 0 when it is not a
// terminal or does not report its size.
int terminal_columns();

}  // namespace platform
