// Where the program's report goes: one stream (standard output for the
// program, standard error for what a run with /c says, a string for tests),
// written through this object only (a run with /c gathers its lines in a
// string first, files/report/error_lines.h). It remembers whether a write failed (a closed pipe, a
// full disk behind a redirection), so that a run can stop once the file in hand is finished instead
// of carrying on unreported.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace files {

class ReportSink {
 public:
  // Writes to `stream`, which the sink does not own.
  explicit ReportSink(std::FILE* stream);
  // Appends to `*captured` instead: for tests, and for lines gathered to be
  // written elsewhere in one piece.
  explicit ReportSink(std::string* captured);
  // Appends to `*captured` lines that will be written later to a report that
  // goes to a terminal when `for_terminal` (names are then shown as there).
  ReportSink(std::string* captured, bool for_terminal);
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  // True once any write or flush of the stream has failed.
  bool failed() const { return failed_; }
  // True when the sink is standard output or standard error and that is a
  // terminal, or gathers lines for one; asked once: where a stream goes does
  // not change during a run.
  bool on_terminal() const { return on_terminal_; }
  // True when what is written shows at once (not gathered in a string).
  bool shows_at_once() const { return captured_ == nullptr; }
  // True when what was written last does not end a line (a label awaits its
  // outcome).
  bool line_open() const { return line_open_; }
  // Writes out what is buffered; the label of a long conversion must show
  // while it runs.
  void flush();

  void write(std::string_view text);
  // `before`, then `path` in single quotes, then `after`; on a terminal the
  // path as append_for_terminal shows it.
  void write_quoted_line(std::string_view before, std::string_view path, std::string_view after);

 private:
  std::FILE* stream_ = nullptr;
  std::string* captured_ = nullptr;
  bool failed_ = false;
  // A console that takes characters (platform::is_console): written to
  // through the system's console call, not the stream's bytes.
  bool console_ = false;
  bool on_terminal_ = false;
  bool line_open_ = false;
};

// Appends `text` to `out` as it may be shown on a terminal: each control
// (0x00-0x1F, 0x7F, a byte 0x80-0x9F that is no part of a valid UTF-8
// character, and the characters U+0080-U+009F in UTF-8) as one "?", so that a
// name can neither move the cursor, erase or overwrite lines nor change
// colours, whether the terminal reads 8-bit controls or UTF-8; everything else
// (other UTF-8, other bytes) as it is.
void append_for_terminal(std::string& out, std::string_view text);

}  // namespace files
