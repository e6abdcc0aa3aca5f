// The file loop's texts: the file list's, and each line of a file's steps.
// Each text is one member function, so its exact bytes live here and nowhere
// else; they are written through the sink this console is.
#pragma once

#include <cstdint>
#include <string_view>

#include "cipher/format/direction.h"
#include "files/report/sink.h"

namespace files {

class Console : public ReportSink {
 public:
  using ReportSink::ReportSink;

  // File list and run driver.
  void no_such_files(std::string_view mask);
  // No descriptor or memory to open or list the mask's directory.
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
  void ok();     // " - OK"
  void error();  // " - ERROR"
  // " - ERROR (<reason>)", the system's words; " - ERROR" without them.
  void error_because(std::string_view reason);
  void outcome(bool succeeded);  // one of the two
  void error_cannot_open_file(std::string_view path);
  void error_cannot_open_wiped_file();  // the wipe's own, without a path
  void error_cannot_open_dir(std::string_view dir);
  void error_no_temporary_name(std::string_view path);
  void cannot_set_mode(std::uint16_t mode_word, std::string_view path);
  // Completes with " - ERROR" a line that a label opened and no outcome
  // completed (a step cut short by want of memory); nothing when no line is
  // open.
  void error_if_line_open();
};

}  // namespace files
