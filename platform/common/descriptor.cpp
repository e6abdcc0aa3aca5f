// What owning a descriptor means, the same on every system; only closing it
// is the system's (close_descriptor).
#include "platform/descriptor.h"

#include <utility>

#include "platform/common/system_calls.h"

namespace platform {

Fd::~Fd() {
  if (fd_ >= 0) close_descriptor(fd_);
}

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::ptrdiff_t read_some(const Fd& fd, void* buf, std::size_t n) {
  std::error_code unused;
  return read_some(fd, buf, n, unused);
}

std::optional<FileStatus> status_of_open_file(const Fd& fd) {
  std::error_code unused;
  return status_of_open_file(fd, unused);
}

int Fd::close() {
  if (fd_ < 0) return -1;
  return close_descriptor(std::exchange(fd_, -1)) ? -1 : 0;
}

}  // namespace platform
