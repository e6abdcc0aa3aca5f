// A run's failures for standard error (a run with /c, whose standard output
// is the converted stream), each line written there whole.
#pragma once

#include <string>

#include "files/report/console.h"

namespace files {

// The failures, gathered a line at a time and then written to standard error
// in one piece, so that a line never reaches it in parts.
class ErrorLines {
 public:
  // On a terminal the names in the lines show as append_for_terminal shows
  // them: a name must not move the cursor or rewrite the lines around it
  // there either.
  ErrorLines();
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  Console& console() { return console_; }
  // Writes out what was gathered; true when there was anything.
  bool write_out();

 private:
  std::string pending_;
  Console console_;
};

}  // namespace files
