// A run ended from outside (TerminateProcess, as Task Manager or a killed
// job ends it) while outputs wait under their temporary names: the system
// removes every one of them, since each was marked for deletion when it was
// made, and the inputs are as they were. No console is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

// Large enough that its conversion lasts well beyond the kill.
constexpr std::uintmax_t big_size = std::uintmax_t{1} << 30;

int temporary_outputs(const fs::path& cod) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cod, ec))
    if (e.path().filename().string().find('_') != std::string::npos) ++n;
  return n;
}

struct KilledRun {
  const char* name;
  int small_files;  // f0000.txt on, small enough to wait in batches
  bool big;         // and last one of 1 GiB, which goes alone
  int kill_at;      // temporary outputs seen in Cod at once
};

void PrintTo(const KilledRun& k, std::ostream* os) { *os << k.name; }

class WindowsKilledRun : public ::testing::TestWithParam<KilledRun> {};

TEST_P(WindowsKilledRun, LeavesNoTemporaryOutput) {
  const KilledRun& k = GetParam();
  ScratchDir dir;
  const std::string exe = CORVOS2_BINARY;
  std::wstring line(exe.size(), L'\0');
  line.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, exe.data(), static_cast<int>(exe.size()), line.data(),
                          static_cast<int>(line.size()))));
  line = L"\"" + line + L"\" /p abcd /e";
  for (int i = 0; i < k.small_files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    std::ofstream(dir.path() / name) << name;
    line += L" " + std::wstring(name, name + 9);
  }
  if (k.big) {
    std::ofstream big(dir.path() / "zbig", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(big_size - 1));
    big.put('x');
    line += L" zbig";
  }
  fs::create_directory(dir.path() / "Cod");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = dir.path().wstring();
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, cwd.c_str(), &si, &pi));
  int most = 0;
  while ((most = std::max(most, temporary_outputs(dir.path() / "Cod"))) < k.kill_at &&
         WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
  }
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_GE(most, k.kill_at) << "the run ended before its outputs waited";
  // The handles of a killed process are closed shortly after it ended.
  for (int i = 0; i < 100 && temporary_outputs(dir.path() / "Cod") > 0; ++i) Sleep(20);
  EXPECT_EQ(temporary_outputs(dir.path() / "Cod"), 0);
  if (k.big) {
    EXPECT_EQ(fs::file_size(dir.path() / "zbig"), big_size) << "the input is untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowsKilledRun,
                         ::testing::Values(KilledRun{"outputs waiting in a batch", 2000, false, 8},
                                           KilledRun{"an output alone", 3, true, 1}),
                         testing_support::RowName());

}  // namespace
