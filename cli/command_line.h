// The command line: switches (/e, /d, /p with the password, /m, /o, /? and /h,
// in either case) and file masks, in any order. The parser turns it into the
// run's options or into a stop; it never prints and never ends the process.
#pragma once

#include <variant>

#include "cli/run_options.h"
#include "files/console.h"

namespace cli {

// Why a command line was not run; each has its own text.
enum class StopReason {
  banner,               // no words at all, /p or /P last, or "/:"
  bad_switch,           // "Invalid usage of keys"
  help,                 // the help text (/?, /h, /H)
  no_files_defined,     // "No files defined"
  incorrect_password,   // "Incorect password"
  incorrect_operation,  // "Incorect operation"
};

struct Stop {
  StopReason reason;
  int exit_code;  // 0 for the help, 1 otherwise
};

// Words are read from left to right and the first one that stops the line
// decides (a help switch stops it even when later words are wrong); after the
// last word: no mask, then no password or one shorter than 4 bytes or whose
// signed byte sum is not positive, then not exactly one of /e and /d. A later
// /p replaces an earlier password. Every password word of argv is overwritten
// with zero bytes, so that process listings no longer show it.
std::variant<RunOptions, Stop> parse_command_line(int argc, char** argv);

// Prints the stop's text and returns its exit code.
int print_stop(const Stop& stop, files::Console& console);

}  // namespace cli
