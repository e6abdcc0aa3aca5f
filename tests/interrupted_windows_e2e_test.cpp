// Ctrl-C on Windows: the program shares this test's console, gets the event
// while its output is being written, and must leave no incomplete output
// behind. A console event needs a real console: under Wine that is a terminal
// (CI runs this test under `script`); without one the test skips.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Large enough that its conversion lasts well beyond the event's delivery.
constexpr std::uintmax_t input_size = std::uintmax_t{1} << 30;

bool temporary_output_exists(const fs::path& cod) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cod, ec))
    if (e.path().filename().string().rfind("big_", 0) == 0) return true;
  return false;
}

TEST(WindowsInterruptEndToEnd, CtrlCRemovesTheIncompleteOutput) {
  AllocConsole();  // fails harmlessly when this process has one
  ScratchDir dir;
  {
    std::ofstream big(dir / "big", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(input_size - 1));
    big.put('x');
  }
  fs::create_directory(dir / "Cod");
  const std::string exe = CORVOS2_BINARY;
  std::wstring line(exe.size(), L'\0');
  line.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, exe.data(), static_cast<int>(exe.size()), line.data(),
                          static_cast<int>(line.size()))));
  line = L"\"" + line + L"\" /p abcd /e big";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = dir.path().wstring();
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(),
                             &si, &pi));
  // This process lets the event pass; the program, started before, does not.
  SetConsoleCtrlHandler(nullptr, TRUE);
  while (!temporary_output_exists(dir / "Cod") &&
         WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT) {
  }
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  SetConsoleCtrlHandler(nullptr, FALSE);
  if (!sent) GTEST_SKIP() << "no console to send Ctrl-C on (run under a terminal)";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT);
  EXPECT_TRUE(fs::is_empty(dir / "Cod")) << "the incomplete output is gone";
  EXPECT_EQ(fs::file_size(dir / "big"), input_size) << "the input is untouched";
}

}  // namespace
