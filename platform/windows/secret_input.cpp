// Secrets on Windows: a descriptor read as raw bytes through its handle (no
// line-end or Ctrl-Z translation), and the console read with echo off. What is
// typed on the console arrives as UTF-16 and becomes its UTF-8 bytes.
#include "platform/secret_input.h"

#include <io.h>

#include <algorithm>
#include <string>

#include "platform/windows/win32.h"

namespace platform {

namespace {

// Reached by the console's event thread: Ctrl-C or a closed window during the
// prompt puts the console's echo back before the process ends, since the
// console outlives it (cmd or PowerShell would go on without echo).
HANDLE prompt_console = INVALID_HANDLE_VALUE;
DWORD prompt_mode = 0;

BOOL WINAPI put_echo_back(DWORD) {
  SetConsoleMode(prompt_console, prompt_mode);
  FlushConsoleInputBuffer(prompt_console);
  return FALSE;  // the other handlers, then the system's, end the process
}

}  // namespace

struct HiddenTerminal::Previous {
  HANDLE input = INVALID_HANDLE_VALUE, output = INVALID_HANDLE_VALUE;
  DWORD mode = 0;  // the input's mode before echo went off
};

SecretRead read_descriptor_to_end(int fd, std::span<char> buffer, std::size_t& length) {
  length = 0;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return SecretRead::not_open;
  for (;;) {
    char extra = 0;
    const bool full = length == buffer.size();
    // Full: one byte more means the secret does not fit.
    char* into = full ? &extra : buffer.data() + length;
    const DWORD want =
        full ? 1 : static_cast<DWORD>(std::min<std::size_t>(buffer.size() - length, 1 << 20));
    DWORD got = 0;
    const BOOL ok = ReadFile(h, into, want, &got, nullptr);
    extra = 0;
    // A pipe whose writer has gone is at its end.
    if (!ok && GetLastError() != ERROR_BROKEN_PIPE) return SecretRead::failed;
    if (!ok || got == 0) return SecretRead::done;
    if (full) return SecretRead::too_long;
    length += got;
  }
}

bool is_terminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// A process has one console: a descriptor on it leads to the same one.
HiddenTerminal::HiddenTerminal(int) : HiddenTerminal() {}

HiddenTerminal::HiddenTerminal() : previous_(std::make_unique<Previous>()) {
  // The console itself, also when standard input and output are redirected.
  Previous& p = *previous_;
  p.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
  p.output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (p.input == INVALID_HANDLE_VALUE || p.output == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(p.input, &p.mode)) {
    if (p.input != INVALID_HANDLE_VALUE) CloseHandle(p.input);
    if (p.output != INVALID_HANDLE_VALUE) CloseHandle(p.output);
    p.input = p.output = INVALID_HANDLE_VALUE;
    return;
  }
  // Typed ahead, it was shown on the screen: dropped.
  FlushConsoleInputBuffer(p.input);
  const DWORD hidden = (p.mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT;
  prompt_console = p.input;
  prompt_mode = p.mode;
  SetConsoleCtrlHandler(put_echo_back, TRUE);  // called before those set up earlier
  if (!SetConsoleMode(p.input, hidden)) {
    SetConsoleCtrlHandler(put_echo_back, FALSE);
    CloseHandle(p.input);
    CloseHandle(p.output);
    p.input = p.output = INVALID_HANDLE_VALUE;
    return;
  }
  fd_ = 0;
}

HiddenTerminal::~HiddenTerminal() {
  if (fd_ < 0) return;
  // What was typed after the line would otherwise reach the shell.
  FlushConsoleInputBuffer(previous_->input);
  SetConsoleMode(previous_->input, previous_->mode);
  SetConsoleCtrlHandler(put_echo_back, FALSE);
  CloseHandle(previous_->input);
  CloseHandle(previous_->output);
}

SecretRead HiddenTerminal::ask(std::string_view prompt, std::span<char> buffer,
                               std::size_t& length) {
  length = 0;
  const std::wstring shown = win32::widen(prompt);
  DWORD put = 0;
  if (!WriteConsoleW(previous_->output, shown.data(), static_cast<DWORD>(shown.size()), &put,
                     nullptr))
    return SecretRead::failed;
  // A whole line, read to its end even when it is too long, so that none of
  // it is left for whatever reads the console next.
  std::wstring line;
  SecretRead result = SecretRead::done;
  for (;;) {
    wchar_t c[256];
    DWORD n = 0;
    if (!ReadConsoleW(previous_->input, c, 256, &n, nullptr)) {
      result = SecretRead::failed;
      break;
    }
    if (n == 0) break;
    line.append(c, n);
    if (line.find(L'\n') != std::wstring::npos) break;
  }
  const std::size_t end = line.find_first_of(L"\r\n");
  if (end != std::wstring::npos) line.resize(end);
  std::string bytes = win32::narrow(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  if (bytes.size() > buffer.size() && result == SecretRead::done) result = SecretRead::too_long;
  length = std::min(bytes.size(), buffer.size());
  bytes.copy(buffer.data(), length);
  SecureZeroMemory(bytes.data(), bytes.size());
  WriteConsoleW(previous_->output, L"\r\n", 2, &put, nullptr);
  return result;
}

}  // namespace platform
