#include "files/report/sink.h"

#include "platform/terminal.h"

namespace files {

ReportSink::ReportSink(std::FILE* stream)
    : stream_(stream),
      console_(platform::is_console(stream)),
      on_terminal_((stream == stdout && platform::stdout_is_terminal()) ||
                   (stream == stderr && platform::stderr_is_terminal())) {}
ReportSink::ReportSink(std::string* captured) : captured_(captured) {}
ReportSink::ReportSink(std::string* captured, bool for_terminal)
    : captured_(captured), on_terminal_(for_terminal) {}

void ReportSink::write(std::string_view text) {
  if (!text.empty()) line_open_ = text.back() != '\n';
  if (captured_ != nullptr) {
    captured_->append(text);
    return;
  }
  if (console_) {
    if (!platform::write_to_console(stream_, text)) failed_ = true;
  } else if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    failed_ = true;
  }
}

void ReportSink::flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) failed_ = true;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (shortest
// form, no surrogate, at most U+10FFFF), or 0 when none starts there; its
// character in `code`.
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, least = 0x80, code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, least = 0x800, code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, least = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3fu);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// C0 controls and DEL; C1 controls, which a terminal may take as the bytes
// 0x80-0x9F themselves or as their characters U+0080-U+009F.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

void append_for_terminal(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = utf8_sequence(text, code);
    if (length == 0) {
      // A byte that begins no character stands for itself (0x80-0x9F a C1
      // control where a terminal reads bytes as they come).
      length = 1;
      code = static_cast<unsigned char>(text[0]);
    }
    if (is_control(code))
      out.push_back('?');
    else
      out.append(text.substr(0, length));
    text.remove_prefix(length);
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
