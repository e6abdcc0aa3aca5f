// Why a command line is not run, and the text and exit code that say so: the
// texts of the command line and the password live in stop.cpp.
#pragma once

#include "files/report/sink.h"

namespace cli {

enum class StopReason {
  banner,               // no words at all, /p or /P last, or "/:"
  bad_switch,           // "Invalid usage of keys"
  help,                 // the help text (/?, /h, /H, or --help or -h alone)
  version,              // the version line (--version alone)
  no_files_defined,     // "No files defined"
  incorrect_password,   // "Incorect password"
  incorrect_operation,  // "Incorect operation"
  // The password from the terminal or a descriptor (`descriptor` says which).
  no_terminal,
  terminal_unreadable,
  passwords_differ,
  descriptor_not_open,
  descriptor_unreadable,
  descriptor_empty,
  password_too_long,
  // /c with standard output closed when the program started; written to
  // standard error.
  output_not_open,
};

struct Stop {
  StopReason reason;
  int exit_code;        // 0 for the help and the version, 1 otherwise
  int descriptor = -1;  // the descriptor a text names
};

// The stop for `reason`, with its exit code.
constexpr Stop stop_for(StopReason reason, int descriptor = -1) {
  const bool asked = reason == StopReason::help || reason == StopReason::version;
  return {reason, asked ? 0 : 1, descriptor};
}

// Prints the stop's text and returns its exit code.
int print_stop(const Stop& stop, files::ReportSink& out);

}  // namespace cli
