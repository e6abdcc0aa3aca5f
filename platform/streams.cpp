#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/path.h"
#include "platform/status_record.h"

namespace platform {

Stream::Stream(std::FILE* file) : file_(file) {}

Stream::~Stream() {
  if (file_) std::fclose(file_);
}

Stream::Stream(Stream&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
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
  return std::fclose(std::exchange(file_, nullptr)) == 0 ? 0 : -1;
}

namespace {

// The stream keeps its default buffer: the conversion reads and writes in
// chunks of about a megabyte, which stdio hands straight to the kernel, while a
// buffer as large as a chunk would copy every byte through it once more.
Stream to_stream(Fd fd, const char* mode) {
  std::FILE* f = fdopen(fd.get(), mode);
  if (!f) return {};
  fd.release();
  return Stream(f);
}

// The owner's write bit is the read-only attribute; root is refused as well,
// since that refusal is what keeps a read-only file intact.
bool read_only(const struct ::stat& s) { return (s.st_mode & S_IWUSR) == 0; }

// An existing output: nothing may change before it is known not to be the
// input and not to be read-only, so it is opened without O_TRUNC and emptied
// only after the checks.
// O_NONBLOCK keeps a FIFO planted there from holding the run until someone
// reads it; only a regular file is ever written as an output.
Fd open_existing_output(const std::string& p, const file_status* not_this) {
  Fd fd(open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  struct ::stat s;
  if (::fstat(fd.get(), &s) != 0) return Fd();
  if (!S_ISREG(s.st_mode)) {
    errno = EINVAL;
    return Fd();
  }
  if (not_this && same_file(to_file_status(s), *not_this)) {
    errno = EEXIST;
    return Fd();
  }
  if (read_only(s)) {
    errno = EACCES;
    return Fd();
  }
  // Like a new output, it is its owner's alone while the converted content is
  // written; it gets the input's bits once it is complete and closed.
  if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), 0) != 0) return Fd();
  return fd;
}

}  // namespace

Stream fopen_input(const char* path) {
  Fd fd(open(os_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  return to_stream(std::move(fd), "rb");
}

Stream fopen_output(const char* path, const file_status* not_this, bool exclusive) {
  const std::string p = os_path(path);
  // Creating first tells a new file (nothing to check) from an existing one; a
  // file removed between the two attempts is simply created on the next round.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno == EEXIST && !exclusive) {
      fd = open_existing_output(p, not_this);
      if (!fd && errno == ENOENT) continue;
    }
    if (!fd) return {};
    return to_stream(std::move(fd), "wb");
  }
  return {};
}

int flush(Stream& s) { return std::fflush(s.get()) == 0 ? 0 : -1; }

int sync(Stream& s) {
  if (flush(s) != 0) return -1;
  return fsync(fileno(s.get())) == 0 ? 0 : -1;
}

int fstat(const Stream& s, file_status* st) {
  struct ::stat raw;
  if (::fstat(fileno(s.get()), &raw) != 0) return -1;
  *st = to_file_status(raw);
  return 0;
}

Fd open_for_update(const char* path) {
  Fd fd(open(os_path(path).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  struct ::stat s;
  if (::fstat(fd.get(), &s) != 0) return Fd();
  if (read_only(s)) {
    errno = EACCES;
    return Fd();
  }
  return fd;
}

int fstat(const Fd& fd, file_status* st) {
  struct ::stat raw;
  if (::fstat(fd.get(), &raw) != 0) return -1;
  *st = to_file_status(raw);
  return 0;
}

}  // namespace platform
