/*
 * Opens files as C streams or descriptors on Windows and reports their status in the file_status
 * form. Paths become raw handles, then an Fd, and to_stream hands that over to a Stream, so each
 * step has one owner. Outputs are created new where possible; an existing one is emptied only
 * after its checks pass.
 */
#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <string>

#include "platform/windows/win32.h"

namespace platform {

Stream::Stream(std::FILE* file) : file_(file) {}

// The result of fclose is lost here, so a writer that must know whether its last bytes were
// written calls close() first.
Stream::~Stream() {
  if (file_) std::fclose(file_);
}

Stream::Stream(Stream&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  // Without this check, self-assignment would close the file and keep a dangling pointer to it.
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

int Stream::close() {
  if (!file_) {
    errno = EBADF;
    return -1;
  }
  // Cleared before the result is known: fclose ends the stream even when it fails, so it must not
  // be closed again.
  return std::fclose(std::exchange(file_, nullptr)) == 0 ? 0 : -1;
}

namespace {

Stream to_stream(Fd fd, const char* mode) {
  std::FILE* f = _fdopen(fd.get(), mode);
  if (!f) return {};
  // Released only once the stream owns the descriptor; on the failure above, fd still closes it.
  fd.release();
  return Stream(f);
}

file_status old_status(const FileStatus& s) {
  file_status st;
  st.mode = legacy_mode_word(s);
  st.size = s.size;
  st.dev = s.id.device;
  st.ino = s.id.inode;
  st.nlink = s.links;
  return st;
}

// An existing output is checked before anything changes: not the input, not
// read-only, a regular file; only then is it emptied.
Fd open_existing_output(const std::wstring& p, const file_status* not_this) {
  Fd fd = win32::adopt_unless_reparse_point(win32::open_raw(p, GENERIC_WRITE, OPEN_EXISTING),
                                            _O_WRONLY);
  if (!fd) return fd;
  const std::optional<FileStatus> s = status_of_open_file(fd);
  if (!s) return Fd();
  if (s->kind != FileKind::regular) {
    errno = EINVAL;
    return Fd();
  }
  // Tested before the read-only check, so a read-only input named as output gives EEXIST and not
  // EACCES.
  if (not_this && same_file(old_status(*s), *not_this)) {
    errno = EEXIST;
    return Fd();
  }
  if (s->read_only()) {
    errno = EACCES;
    return Fd();
  }
  // The file is cut at the current position, which is 0 on a handle just opened.
  if (!SetEndOfFile(win32::handle_of(fd))) {
    win32::fail_with_last_error();
    return Fd();
  }
  return fd;
}

}  // namespace

Stream fopen_input(const char* path) {
  Fd fd = win32::adopt_unless_reparse_point(
      win32::open_raw(win32::long_path(path), GENERIC_READ, OPEN_EXISTING), _O_RDONLY);
  if (!fd) return {};
  return to_stream(std::move(fd), "rb");
}

Stream fopen_output(const char* path, const file_status* not_this, bool exclusive) {
  const std::wstring p = win32::long_path(path);
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd = win32::adopt_handle(win32::open_raw(p, GENERIC_WRITE, CREATE_NEW), _O_WRONLY);
    if (!fd && errno == EEXIST && !exclusive) {
      fd = open_existing_output(p, not_this);
      // The file vanished between the two opens, so creating it is tried again, at most three
      // times in all.
      if (!fd && errno == ENOENT) continue;
    }
    if (!fd) return {};
    return to_stream(std::move(fd), "wb");
  }
  return {};
}

int flush(Stream& s) { return std::fflush(s.get()) == 0 ? 0 : -1; }

int sync(Stream& s) {
  // The C library's buffer has to reach the system first, since FlushFileBuffers knows only what
  // was written to the handle.
  if (flush(s) != 0) return -1;
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s.get())));
  return FlushFileBuffers(h) ? 0 : win32::fail_with_last_error();
}

// Asks the handle, so bytes still in the stream's buffer are not in the size; flush first if they
// should count.
int fstat(const Stream& s, file_status* st) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s.get())));
  const std::optional<FileStatus> raw = win32::status_of_handle(h);
  if (!raw) return -1;
  *st = old_status(*raw);
  return 0;
}

Fd open_for_update(const char* path) {
  Fd fd = win32::adopt_unless_reparse_point(
      win32::open_raw(win32::long_path(path), GENERIC_WRITE, OPEN_EXISTING), _O_WRONLY);
  // The moves are spelled out because a conditional expression does not move a local by itself.
  return fd ? win32::refuse_read_only(std::move(fd)) : std::move(fd);
}

int fstat(const Fd& fd, file_status* st) {
  const std::optional<FileStatus> raw = status_of_open_file(fd);
  if (!raw) return -1;
  *st = old_status(*raw);
  return 0;
}

}  // namespace platform
