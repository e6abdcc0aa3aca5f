// Names on a Windows console: the program writes its lines to a screen buffer
// of this test's console, which the test then reads back as characters, so
// that what a user would see is compared, whatever the console's code page.
// A console needs a terminal under Wine (CI runs this test under `script`);
// without one the test skips.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

std::wstring widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()))));
  return w;
}

// The first `rows` lines of `buffer`, each without the blanks that fill it to
// the buffer's width, ended by "\n".
std::wstring screen_text(HANDLE buffer, SHORT rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return L"(no screen buffer)";
  std::wstring text;
  for (SHORT y = 0; y < rows; ++y) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer, line.data(), static_cast<DWORD>(line.size()), {0, y},
                                &read);
    line.resize(read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  return text;
}

// Runs the program in `cwd` with `args`, its standard output a fresh screen
// buffer of this console: the buffer's first `rows` lines once it ended.
std::wstring run_on_console(const fs::path& cwd, const std::wstring& args, SHORT rows) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) return L"(no screen buffer)";
  std::wstring line = L"\"" + widen(CORVOS2_BINARY) + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = buffer;
  si.hStdError = buffer;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = cwd.wstring();
  std::wstring shown = L"(not started)";
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si,
                     &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    shown = screen_text(buffer, rows);
  }
  CloseHandle(buffer);
  return shown;
}

bool on_console() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Names beyond the console's code page show as they are named; a C1 control
// in a name (U+009B, which a terminal may read as the start of an escape
// sequence) shows as "?", as on a Linux terminal.
TEST(WindowsConsoleEndToEnd, NamesShowAsTheyAreNamed) {
  if (!on_console()) GTEST_SKIP() << "no console (run under a terminal)";
  ScratchDir dir;
  const std::string unicode = "\xc3\xbcn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9.txt";  // ünïcødé.txt
  const std::string greek_cyrillic = "\xce\xa9\xd0\xbc\xd0\xb5\xd0\xb3\xd0\xb0.txt";  // Ωмега.txt
  const std::string control =
      "a\xc2\x9b"
      "2J.txt";
  for (const std::string& name : {unicode, greek_cyrillic, control})
    std::ofstream(dir.path() / fs::u8path(name)) << "text";
  const std::wstring shown = run_on_console(
      dir.path(),
      L"/p abcd /e \"" + widen(unicode) + L"\" \"" + widen(greek_cyrillic) + L"\" a*.txt", 4);
  EXPECT_EQ(shown, L"ENCODE   : '" + widen(unicode) + L"' - OK\n" + L"ENCODE   : '" +
                       widen(greek_cyrillic) + L"' - OK\n" + L"ENCODE   : 'a?2J.txt' - OK\n" +
                       L"\n");
  EXPECT_EQ(testing_support::read_file(dir.path() / "Cod" / fs::u8path(unicode)),
            testing_support::enc("text"));
}

}  // namespace
