// tmpfile() for the tests on Windows. The C library's own creates its files in
// the root of the drive, which a user may not write to, under names that two
// test processes running side by side can both choose; this one makes a new
// file in the user's temporary folder (GetTempFileNameW creates each name
// exclusively) that goes when it is closed. The test binary is linked with
// --wrap=tmpfile, so every std::tmpfile() in the tests comes here.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

extern "C" std::FILE* __wrap_tmpfile(void) {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"cvt", 0, name)) return nullptr;
  const HANDLE h = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) _close(fd);
  return f;
}
