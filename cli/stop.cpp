#include "cli/stop.h"

#include <string>

#include "cli/password_length.h"
#include "corvos2/version.h"
#include "platform/terminal.h"

namespace cli {

namespace {

// The second line of the banner and the help's last line are this program's
// own and name the system it runs on; the rest is the legacy text.
void banner(files::ReportSink& out) {
  out.write("Corvane for OS/2 v 1.1\n");
  out.write("Encodes and decodes files with a password; " + std::string(platform::system_name()) +
            " edition\n");
  out.write("\nUse '/?' or '/h' for HELP\n");
}

void help(files::ReportSink& out) {
  out.write(
      "\n"
      "   /e [ <files>][ <directories>] - Encode file(s)\n"
      "   /d [ <files>][ <directories>] - Decode file(s)\n"
      "   /p <Password> - Password\n"
      "      (Password must contain not less then 4 symbols\n"
      "   /m - remove file(s) after converting\n"
      "   /o - replace input file(s) after converting\n"
      "   /? (/h) - HELP\n"
      "\n"
      "   EXAMPLE: corvos2 /p sunfish /e \"C:\\OS2\\*.exe\" /m\n"
      "\n"
      "   Thank you for using corvos2.\n"
      "   This program is provided as is, without warranty of any kind,\n"
      "   express or implied. You use it entirely at your own risk:\n"
      "   the authors are not liable for lost data or any other damage.\n"
      "   Keep copies of files that matter before you convert them,\n"
      "   and keep your password: nothing can recover a lost one.\n"
      "\n");
  // One line, the help's last: its nineteen lines are a fixed shape.
  out.write("   corvos2 " CORVOS2_VERSION " for " + std::string(platform::system_name()) +
            "; /s folders below too (a folder: all in it), /c to standard output, /p - asks, "
            "/p -N reads descriptor N\n");
}

// The password's texts name the descriptor it was to come from.
std::string descriptor_text(const char* before, int fd, const char* after) {
  // to_string makes the sum a std::string; adding fd to before directly would move the pointer
  // instead. With 3 the result is, for example, "Password descriptor 3 is not open".
  return before + std::to_string(fd) + after;
}

}  // namespace

int print_stop(const Stop& stop, files::ReportSink& out) {
  const int fd = stop.descriptor;
  switch (stop.reason) {
    case StopReason::banner: banner(out); break;
    case StopReason::bad_switch: out.write("Invalid usage of keys\n"); break;
    case StopReason::help: help(out); break;
    case StopReason::version: out.write("corvos2 " CORVOS2_VERSION "\n"); break;
    case StopReason::no_files_defined: out.write("No files defined\n"); break;
    case StopReason::incorrect_password: out.write("Incorect password\n"); break;
    case StopReason::incorrect_operation: out.write("Incorect operation\n"); break;
    case StopReason::no_terminal: out.write("No terminal to ask for the password\n"); break;
    case StopReason::terminal_unreadable:
      out.write("Can't read the password from the terminal\n");
      break;
    case StopReason::passwords_differ: out.write("Passwords do not match\n"); break;
    case StopReason::descriptor_not_open:
      out.write(descriptor_text("Password descriptor ", fd, " is not open\n"));
      break;
    case StopReason::descriptor_unreadable:
      out.write(descriptor_text("Can't read the password from descriptor ", fd, "\n"));
      break;
    case StopReason::descriptor_empty:
      out.write(descriptor_text("Password descriptor ", fd, " is empty\n"));
      break;
    case StopReason::output_not_open: out.write("Standard output is not open\n"); break;
    case StopReason::password_too_long:
      out.write("Password is longer than " + std::to_string(max_password_length) + " bytes\n");
      break;
  }
  return stop.exit_code;
}

}  // namespace cli
