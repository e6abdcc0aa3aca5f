// The console: every fixed text the program prints, in one place, written
// through one object. Each text is one member function, so its exact bytes
// live here and nowhere else. Everything goes to one stream (standard output
// for the program, a string for tests); the console never writes to the error
// output itself (a run with /c gathers its lines in a string for that).
//
// The console remembers whether a write to its stream failed (a closed pipe,
// a full disk behind a redirection), so that a run can stop once the file in
// hand is finished instead of carrying on unreported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cipher/format/direction.h"

namespace files {

class Console {
 public:
  // Writes to `stream`, which the console does not own.
  explicit Console(std::FILE* stream);
  // Appends to `*captured` instead: for tests, and for lines gathered to be
  // written elsewhere in one piece.
  explicit Console(std::string* captured);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // True once any write or flush of the stream has failed.
  bool failed() const { return failed_; }
  // True when the console is standard output and that is a terminal, asked
  // once: where standard output goes does not change during a run.
  bool on_terminal() const { return on_terminal_; }
  // Writes out what is buffered; the label of a long conversion must show
  // while it runs.
  void flush();

  // Command line.
  void bad_switch();           // "Invalid usage of keys"
  void banner();               // the four-line banner
  void help();                 // the help text
  void version();              // "corvos2 " and the version, e.g. "corvos2 1.1.0"
  void no_files_defined();     // "No files defined"
  void incorrect_password();   // "Incorect password"
  void incorrect_operation();  // "Incorect operation"

  // The password from the terminal (/p -) or a descriptor (/p -N).
  void no_terminal();                       // "No terminal to ask for the password"
  void terminal_unreadable();               // "Can't read the password from the terminal"
  void passwords_differ();                  // "Passwords do not match"
  void descriptor_not_open(int fd);         // "Password descriptor %d is not open"
  void descriptor_unreadable(int fd);       // "Can't read the password from descriptor %d"
  void descriptor_empty(int fd);            // "Password descriptor %d is empty"
  void password_too_long(std::size_t max);  // "Password is longer than %zu bytes"

  // File list and run driver.
  void no_such_files(std::string_view mask);
  // "Not enough resources to list files '%s'": no descriptor or memory to
  // open or list the mask's directory.
  void no_resources_to_list(std::string_view mask);
  void cannot_read_attributes(std::string_view path);
  void wrong_file_type(std::string_view path);
  void out_of_memory();

  // A file's steps: each label opens a line that an outcome completes.
  // conversion_label returns the label's width in bytes (for the progress).
  int conversion_label(cipher::Direction direction, std::string_view path);
  void clean_label(std::string_view path);
  void delete_label(std::string_view path);
  void rename_label(std::string_view from, std::string_view to);
  void ok();                     // " - OK"
  void error();                  // " - ERROR"
  void outcome(bool succeeded);  // one of the two
  void error_cannot_open_file(std::string_view path);
  void error_cannot_open_wiped_file();  // the wipe's own, without a path
  void error_cannot_open_dir(std::string_view dir);
  void error_no_temporary_name(std::string_view path);
  void cannot_set_mode(std::uint16_t mode_word, std::string_view path);
  // Completes with " - ERROR\n" a line that a label opened and no outcome
  // completed (a step cut short by want of memory); nothing when no line is
  // open.
  void error_if_line_open();

  // The percentage shown after a label while a long file converts, the
  // step back over it before the next one, and its erasure (back over it,
  // blanks, back again), which leaves the cursor right after the label.
  static constexpr int percentage_width = 5;  // " 42%"
  void percentage(int percent);
  void back_over_percentage();
  void erase_percentage();

 private:
  void write(std::string_view text);
  void write_quoted_line(std::string_view before, std::string_view path, std::string_view after);

  void append_path(std::string& line, std::string_view path) const;

  std::FILE* stream_ = nullptr;
  std::string* captured_ = nullptr;
  bool failed_ = false;
  bool on_terminal_ = false;
  bool line_open_ = false;  // what was written last does not end a line
};

// Appends `text` to `out` as it may be shown on a terminal: each control byte
// (0x00-0x1F and 0x7F) as "?", so that a name can neither move the cursor,
// erase or overwrite lines nor change colours; every other byte (UTF-8
// included) as it is, one for one.
void append_for_terminal(std::string& out, std::string_view text);

}  // namespace files
