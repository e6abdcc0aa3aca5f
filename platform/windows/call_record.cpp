// The program's own build records no call. Alone in its file, so that a test
// build's record (tests/support/windows_call_record.cpp) takes its place at
// link time.
#include "platform/windows/call_record.h"

namespace platform::win32 {

void record_call(Call, HANDLE) {}

}  // namespace platform::win32
