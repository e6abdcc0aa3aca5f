// A process started without a standard handle (a service, a GUI parent that
// gave none) has neither the handle nor, in the C library, a descriptor or a
// stream behind it; they get the NUL device, so that a descriptor the run
// opens later cannot take the place of the one standard output writes to.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows/win32.h"

namespace platform {

namespace {

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// The C library's mark for a descriptor that had no handle at start-up.
constexpr intptr_t no_console = -2;

HANDLE open_nul() {
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

StandardDescriptors open_closed_standard_descriptors() {
  StandardDescriptors s;
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < 3; ++fd) {
    const intptr_t behind = _get_osfhandle(fd);
    const bool descriptor_missing = behind == -1 || behind == no_console;
    const bool handle_missing = !usable(GetStdHandle(which[fd]));
    if (!descriptor_missing && !handle_missing) continue;
    s.closed[fd] = true;
    if (descriptor_missing) {
      const HANDLE nul = open_nul();
      if (!usable(nul)) continue;
      const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(nul), _O_BINARY);
      if (opened < 0) {
        CloseHandle(nul);
        continue;
      }
      if (opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
    if (handle_missing) {
      const intptr_t now = _get_osfhandle(fd);
      HANDLE h = now == -1 || now == no_console ? open_nul() : reinterpret_cast<HANDLE>(now);
      if (usable(h)) SetStdHandle(which[fd], h);
    }
  }
  return s;
}

// A stream the C library bound to no descriptor at start-up stays so (it
// cannot be reopened); the console then writes through one on descriptor 1,
// which holds NUL by now.
std::FILE* standard_output_stream() {
  static std::FILE* const stream = _fileno(stdout) >= 0 ? stdout : _fdopen(1, "w");
  return stream ? stream : stdout;
}

namespace {

// A handle of its own for the stream, so that closing it leaves the
// process's standard handle as it was.
Fd duplicate(DWORD which, int flags) {
  const HANDLE standard = GetStdHandle(which);
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Fd();
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return Fd();
  return win32::adopt_handle(copy, flags);
}

}  // namespace

Fd standard_input() { return duplicate(STD_INPUT_HANDLE, _O_RDONLY); }
Fd standard_output() { return duplicate(STD_OUTPUT_HANDLE, _O_WRONLY); }

}  // namespace platform
