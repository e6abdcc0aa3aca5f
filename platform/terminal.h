// What the program needs to know about the console it writes to.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// The system this build runs on, as the banner and the help name it:
// "Linux" or "Windows".
std::string_view system_name();

// True when standard output is a terminal (not a file, pipe or /dev/null).
bool stdout_is_terminal();
// The same for standard error, where a run with /c reports its failures.
bool stderr_is_terminal();

// Width of the terminal on standard output in columns, or 0 when it is not a
// terminal or does not report its size.
int terminal_columns();

// True when `stream` is a console that takes characters rather than bytes: a
// Windows console, whose code page may not be UTF-8. Never on Linux, whose
// terminals read the bytes. Asked once per stream: where a stream goes does
// not change during a run.
bool is_console(std::FILE* stream);

// Writes `utf8` to the console behind `stream` (is_console) as its characters
// (UTF-16 on Windows, each "\n" ending a line as the console ends one), after
// what the stream holds buffered, so that any name shows as it is named. On
// Linux the bytes, as fwrite writes them. False when the write failed.
bool write_to_console(std::FILE* stream, std::string_view utf8);

}  // namespace platform
