#include "platform/standard_streams.h"

#include <errno.h>
#include <fcntl.h>

#include "platform/windows/win32.h"

namespace platform {

namespace {

// A handle of its own for the stream, so that closing it leaves the
// process's standard handle as it was.
Fd duplicate(DWORD which, int flags) {
  const HANDLE standard = GetStdHandle(which);
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return Fd();
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    win32::fail_with_last_error();
    return Fd();
  }
  return win32::adopt_handle(copy, flags);
}

}  // namespace

Fd standard_input() { return duplicate(STD_INPUT_HANDLE, _O_RDONLY); }
Fd standard_output() { return duplicate(STD_OUTPUT_HANDLE, _O_WRONLY); }

bool reader_gone(int error) { return error == EPIPE; }

}  // namespace platform
