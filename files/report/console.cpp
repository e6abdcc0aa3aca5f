#include "files/report/console.h"

#include <cstdio>
#include <string>

namespace files {

void Console::no_such_files(std::string_view mask) {
  write_quoted_line("No such files ", mask, "\n");
}

void Console::no_resources_to_list(std::string_view mask) {
  write_quoted_line("Not enough resources to list files ", mask, "\n");
}

void Console::cannot_read_attributes(std::string_view path) {
  write_quoted_line("Can't read attributes of file ", path, "\n");
}

void Console::wrong_file_type(std::string_view path) {
  write_quoted_line("Wrong file type ", path, "\n");
}

void Console::out_of_memory() {
  write(
      "Not enough memory for allocate file list.\n"
      " Try to decrease number of files, processing in one pass.\n");
}

// The 2 counts the quotes around the path: for R1.TXT the width is 11 + 6 + 2 = 19. These are
// bytes, so a name with multibyte characters counts wider than it looks.
int Console::conversion_label(cipher::Direction direction, std::string_view path) {
  const std::string_view label =
      direction == cipher::Direction::encode ? "ENCODE   : " : "DECODE   : ";
  write_quoted_line(label, path, "");
  return static_cast<int>(label.size() + path.size() + 2);
}

void Console::clean_label(std::string_view path) { write_quoted_line("  CLEAN  : ", path, ""); }
void Console::delete_label(std::string_view path) { write_quoted_line("  DELETE : ", path, ""); }

void Console::rename_label(std::string_view from, std::string_view to) {
  write_quoted_line("  RENAME : ", from, " => ");
  write_quoted_line("", to, "");
}

void Console::ok() { write(" - OK\n"); }
void Console::error() { write(" - ERROR\n"); }

void Console::error_because(std::string_view reason) {
  if (reason.empty()) return error();
  write(" - ERROR (" + std::string(reason) + ")\n");
}

// Whether a line is open follows from the last character written. A label closes its path with a
// quote, so even a name ending in a newline leaves the line open.
void Console::error_if_line_open() {
  if (line_open()) error();
}

void Console::outcome(bool succeeded) {
  if (succeeded)
    ok();
  else
    error();
}

void Console::error_cannot_open_file(std::string_view path) {
  write_quoted_line(" - ERROR (can't open file ", path, ")\n");
}

void Console::error_cannot_open_wiped_file() { write(" - ERROR (can't open file)\n"); }

// The missing closing parenthesis is the program's own, kept as users know it.
void Console::error_cannot_open_dir(std::string_view dir) {
  write_quoted_line(" - ERROR (can't open or create dir ", dir, "\n");
}

void Console::error_no_temporary_name(std::string_view path) {
  write_quoted_line(" - ERROR (no free temporary name for ", path, ")\n");
}

// The mode is printed in octal without a leading zero, 420 as 644. The largest 16-bit value gives
// six digits, 177777, which fits the buffer with its terminator.
void Console::cannot_set_mode(std::uint16_t mode_word, std::string_view path) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(mode_word));
  write_quoted_line(std::string("*** ERROR (can't set mode ") + mode + " for file ", path, ")\n");
}

}  // namespace files
