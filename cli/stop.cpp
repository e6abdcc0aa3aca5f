#include "cli/stop.h"

#include "cli/password_source.h"

namespace cli {

int print_stop(const Stop& stop, files::Console& console) {
  switch (stop.reason) {
    case StopReason::banner: console.banner(); break;
    case StopReason::bad_switch: console.bad_switch(); break;
    case StopReason::help: console.help(); break;
    case StopReason::version: console.version(); break;
    case StopReason::no_files_defined: console.no_files_defined(); break;
    case StopReason::incorrect_password: console.incorrect_password(); break;
    case StopReason::incorrect_operation: console.incorrect_operation(); break;
    case StopReason::no_terminal: console.no_terminal(); break;
    case StopReason::terminal_unreadable: console.terminal_unreadable(); break;
    case StopReason::passwords_differ: console.passwords_differ(); break;
    case StopReason::descriptor_not_open: console.descriptor_not_open(stop.descriptor); break;
    case StopReason::descriptor_unreadable: console.descriptor_unreadable(stop.descriptor); break;
    case StopReason::descriptor_empty: console.descriptor_empty(stop.descriptor); break;
    case StopReason::password_too_long: console.password_too_long(max_password_length); break;
  }
  return stop.exit_code;
}

}  // namespace cli
