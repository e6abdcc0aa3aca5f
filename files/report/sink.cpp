#include "files/report/sink.h"

#include "platform/terminal.h"

namespace files {

ReportSink::ReportSink(std::FILE* stream)
    : stream_(stream), on_terminal_(stream == stdout && platform::stdout_is_terminal()) {}
ReportSink::ReportSink(std::string* captured) : captured_(captured) {}
ReportSink::ReportSink(std::string* captured, bool for_terminal)
    : captured_(captured), on_terminal_(for_terminal) {}

void ReportSink::write(std::string_view text) {
  if (!text.empty()) line_open_ = text.back() != '\n';
  if (captured_ != nullptr) {
    captured_->append(text);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

void ReportSink::flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) failed_ = true;
}

void append_for_terminal(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
}

// A name is anyone's to choose: on a terminal it could otherwise forge the
// lines around it. A file or pipe gets the bytes, which scripts compare.
void ReportSink::write_quoted_line(std::string_view before, std::string_view path,
                                   std::string_view after) {
  std::string line;
  line.reserve(before.size() + path.size() + after.size() + 2);
  line.append(before).append("'");
  if (on_terminal_)
    append_for_terminal(line, path);
  else
    line.append(path);
  line.append("'").append(after);
  write(line);
}

}  // namespace files
