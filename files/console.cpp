/*
 * Builds the program's fixed texts and sends them through one private write, which goes to a C
 * stream or to the end of a string. Texts that name a path are first joined by write_quoted_line.
 * Callers print a label, which leaves its line open, then an outcome, which ends it; write tracks
 * that state and a failed output.
 */
#include "files/console.h"

#include <string>

#include "corvos2/version.h"
#include "platform/terminal.h"

namespace files {

Console::Console(std::FILE* stream)
    : stream_(stream), on_terminal_(stream == stdout && platform::stdout_is_terminal()) {}
// stream_ stays null, so flush does nothing, failed_ is never set and paths keep their raw bytes.
// The string must outlive the console.
Console::Console(std::string* captured) : captured_(captured) {}

void Console::write(std::string_view text) {
  // An empty text leaves the state as it was; back() on an empty view would be undefined.
  if (!text.empty()) line_open_ = text.back() != '\n';
  if (captured_ != nullptr) {
    captured_->append(text);
    return;
  }
  // stdio buffers, so a full disk may show only at a later write or in flush. failed_ is never
  // cleared, so a later success cannot hide it.
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

void Console::flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) failed_ = true;
}

void append_for_terminal(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Where char is signed, the UTF-8 byte 0xC3 would be negative, pass the test below 0x20 and
    // come out as a question mark.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
}

// A name is anyone's to choose: on a terminal it could otherwise forge the
// lines around it. A file or pipe gets the bytes, which scripts compare.
void Console::append_path(std::string& line, std::string_view path) const {
  if (on_terminal_)
    append_for_terminal(line, path);
  else
    line.append(path);
}

// Joins the pieces first, so that the line reaches write in one call; the 2 in the reserve is the
// pair of quotes.
void Console::write_quoted_line(std::string_view before, std::string_view path,
                                std::string_view after) {
  std::string line;
  line.reserve(before.size() + path.size() + after.size() + 2);
  line.append(before).append("'");
  append_path(line, path);
  line.append("'").append(after);
  write(line);
}

void Console::bad_switch() { write("Invalid usage of keys\n"); }

// The second line of the banner and the help's last line are this program's
// own and name the system it runs on; the rest is the legacy text.
void Console::banner() {
  write("Corvane for OS/2 v 1.1\n");
  write("Encodes and decodes files with a password; " + std::string(platform::system_name()) +
        " edition\n");
  write("\nUse '/?' or '/h' for HELP\n");
}

void Console::help() {
  write(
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
  write("   corvos2 " CORVOS2_VERSION " for " + std::string(platform::system_name()) +
        "; /s folders below too, /c to standard output, /p - asks, /p -N reads descriptor N\n");
}

void Console::version() { write("corvos2 " CORVOS2_VERSION "\n"); }

void Console::no_files_defined() { write("No files defined\n"); }
void Console::incorrect_password() { write("Incorect password\n"); }
void Console::incorrect_operation() { write("Incorect operation\n"); }

void Console::no_terminal() { write("No terminal to ask for the password\n"); }
void Console::terminal_unreadable() { write("Can't read the password from the terminal\n"); }
void Console::passwords_differ() { write("Passwords do not match\n"); }

void Console::descriptor_not_open(int fd) {
  write("Password descriptor " + std::to_string(fd) + " is not open\n");
}

void Console::descriptor_unreadable(int fd) {
  write("Can't read the password from descriptor " + std::to_string(fd) + "\n");
}

void Console::descriptor_empty(int fd) {
  write("Password descriptor " + std::to_string(fd) + " is empty\n");
}

void Console::password_too_long(std::size_t max) {
  write("Password is longer than " + std::to_string(max) + " bytes\n");
}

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

int Console::conversion_label(cipher::Direction direction, std::string_view path) {
  const std::string_view label =
      direction == cipher::Direction::encode ? "ENCODE   : " : "DECODE   : ";
  write_quoted_line(label, path, "");
  // The 2 is the quotes: for a.txt the width is 11 + 5 + 2 = 18. Masking swaps byte for byte, so
  // the sum holds on a terminal too.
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

// write sets line_open_ from the last byte it was given, so a label or percentage still waiting is
// completed, while a second call prints nothing.
void Console::error_if_line_open() {
  if (line_open_) error();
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

void Console::cannot_set_mode(std::uint16_t mode_word, std::string_view path) {
  char mode[16];
  // Sixteen bits need at most six octal digits, so the buffer is large enough: 0x81A4 prints as
  // 100644. The cast matches the unsigned int that %o expects.
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(mode_word));
  write_quoted_line(std::string("*** ERROR (can't set mode ") + mode + " for file ", path, ")\n");
}

// Fills percentage_width exactly for 0 to 100: 7 is padded with three spaces, 100 with one. A
// four-digit value would be wider than the step back. With no newline written, the flush is what
// makes it show.
void Console::percentage(int percent) {
  char text[16];
  std::snprintf(text, sizeof text, " %3d%%", percent);
  write(text);
  flush();
}

// Not flushed here: the flush in the next percentage sends the step back and the new number
// together.
void Console::back_over_percentage() { write(std::string(percentage_width, '\b')); }

// Backspaces alone would leave the digits on screen, hence the blanks. The last byte is no
// newline, so line_open_ stays true for the outcome to come.
void Console::erase_percentage() {
  const std::string back(percentage_width, '\b');
  write(back + std::string(percentage_width, ' ') + back);
  flush();
}

}  // namespace files
