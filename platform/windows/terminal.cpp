#include "platform/terminal.h"

#include <io.h>

#include <algorithm>
#include <string>

#include "platform/windows/win32.h"

namespace platform {

std::string_view system_name() { return "Windows"; }

// A console answers GetConsoleMode; a file, pipe or NUL does not.
bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
bool stderr_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

// The console behind `stream`, or INVALID_HANDLE_VALUE when it writes to a
// file, a pipe or NUL.
HANDLE console_of(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) ? h : INVALID_HANDLE_VALUE;
}

}  // namespace

bool is_console(std::FILE* stream) { return console_of(stream) != INVALID_HANDLE_VALUE; }

bool write_to_console(std::FILE* stream, std::string_view utf8) {
  // What went through the C library before must show first.
  if (std::fflush(stream) != 0) return false;
  const HANDLE console = console_of(stream);
  if (console == INVALID_HANDLE_VALUE) return false;
  std::wstring text;
  for (const wchar_t c : win32::widen(utf8)) {
    if (c == L'\n') text.push_back(L'\r');
    text.push_back(c);
  }
  // A console takes a bounded amount per call; a piece never ends between
  // the two halves of a character outside the Basic Multilingual Plane.
  constexpr std::size_t piece = 8192;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min(piece, text.size() - at);
    if (at + n < text.size() && IS_HIGH_SURROGATE(text[at + n - 1])) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + at, static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return false;
    at += written;
  }
  return true;
}

}  // namespace platform
