// The record of corvos2_traced.exe, the program built for the order tests:
// each call the platform layer tells of (platform/windows/call_record.h)
// becomes one line of the file that CORVOS2_CALL_RECORD names:
//   <call> <thread> <file id> <bytes of standard output so far> <path>
// (a file id may come again for a later file once the earlier one is gone).
// The bytes of standard output (a file in the tests) say which report lines
// were written before the call. Linked in place of the program's own
// call_record.cpp, which records nothing.
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/windows/call_record.h"

namespace platform::win32 {

namespace {

HANDLE open_record() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(L"CORVOS2_CALL_RECORD", path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
  // Appends, each line in one write, from whichever thread makes the call.
  return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

const char* name_of(Call call) {
  switch (call) {
    case Call::write: return "write";
    case Call::flush: return "flush";
    case Call::flush_folder: return "flush_folder";
    case Call::renamed: return "renamed";
    case Call::losing_name: return "losing_name";
  }
  return "?";
}

std::string path_of(HANDLE h) {
  wchar_t wide[4096];
  const DWORD n = GetFinalPathNameByHandleW(h, wide, 4096, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 4096) return "?";
  char utf8[16384];
  const int got = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8, sizeof utf8,
                                      nullptr, nullptr);
  return std::string(utf8, got > 0 ? static_cast<std::size_t>(got) : 0);
}

}  // namespace

void record_call(Call call, HANDLE h) {
  static const HANDLE record = open_record();
  if (record == INVALID_HANDLE_VALUE) return;
  const DWORD error = GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  LARGE_INTEGER reported{};
  GetFileSizeEx(GetStdHandle(STD_OUTPUT_HANDLE), &reported);
  char head[128];
  std::snprintf(head, sizeof head, "%s %lu %lx-%lx%08lx %lld ", name_of(call),
                static_cast<unsigned long>(GetCurrentThreadId()),
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow),
                static_cast<long long>(reported.QuadPart));
  const std::string line = head + path_of(h) + "\n";
  // One line at a time: appends from several threads may otherwise meet.
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  DWORD put = 0;
  WriteFile(record, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  SetLastError(error);
}

}  // namespace platform::win32
