// The calls whose order makes a run's steps durable on Windows (writes,
// flushes, renames, deletions), each told here as it is made, so that a test
// build can record them (tests/support/windows_call_record.cpp, linked into
// corvos2_traced.exe in place of call_record.cpp) and check the order in which
// a whole run makes them. The program itself records nothing.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::win32 {

enum class Call {
  write,         // bytes written to the open file `h`
  flush,         // the open file `h` flushed
  flush_folder,  // the folder open as `h` flushed: its entries
  renamed,       // the open file `h` renamed: `h` holds its new name
  losing_name,   // the open file `h` is about to lose its name (deleted, or replaced by a rename)
};

// Told of `call` on `h`; leaves the thread's last error as it was.
void record_call(Call call, HANDLE h);

}  // namespace platform::win32
