// run_corvos2 on Windows: CreateProcessW with a command line quoted so that
// the program's own splitting gives back exactly `args`.
#include <windows.h>

#include <stdexcept>

#include "tests/support/run_binary.h"

namespace testing_support {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The quoting that CommandLineToArgvW undoes: backslashes count only before a
// double quote, where each is doubled and the quote escaped.
void append_quoted(std::wstring& line, const std::wstring& word) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A file the child writes, opened for inheritance; read back once it ended.
struct Capture {
  HANDLE h;
  Capture() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"cvo", 0, name))
      throw std::runtime_error("no temporary file");
    h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a capture file");
  }
  ~Capture() { CloseHandle(h); }
  // What was written, with the console's line ends (CR LF) read back as "\n",
  // so that the tables of expected texts serve both systems.
  std::string text() const {
    std::string s;
    char buf[65536];
    DWORD n = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    std::string lf;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf += s[i];
    return lf;
  }
};

}  // namespace

RunResult run_program(const std::string& binary, const StartConditions& start,
                      const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  const std::wstring exe = widen(binary);
  std::wstring line;
  append_quoted(line, exe);
  for (const std::string& a : args) {
    line += L' ';
    append_quoted(line, widen(a));
  }
  Capture out, err;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out.h;
  si.hStdError = err.h;
  // A closed descriptor is a missing standard handle (the address space is
  // not limited here).
  for (const int fd : start.closed)
    (fd == 0 ? si.hStdInput : fd == 1 ? si.hStdOutput : si.hStdError) = nullptr;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = cwd.wstring();
  const BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.c_str(), &si, &pi);
  CloseHandle(in);
  if (!started) throw std::runtime_error("CreateProcessW failed");
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  RunResult r;
  r.pid = static_cast<long>(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  r.out = out.text();
  r.err = err.text();
  // Ended by Ctrl-C (or Ctrl-Break): what a signal is on Linux.
  if (code == 0xC000013A) {
    r.signal = 2;
  } else {
    r.exit_code = static_cast<int>(code);
  }
  return r;
}

}  // namespace testing_support
