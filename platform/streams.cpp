#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>

#include <utility>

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

Stream stream_on_copy(const Fd& fd, const char* mode) {
  Fd copy(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return {};
  std::FILE* f = fdopen(copy.get(), mode);
  if (!f) return {};
  copy.release();
  return Stream(f);
}

}  // namespace platform
