// What owning a descriptor means, the same on every system; only closing it
// is the system's (close_descriptor).
#include "platform/descriptor.h"

#include <utility>

#include "platform/common/system_calls.h"

namespace platform {

Fd::~Fd() {
  // A close whose failure matters is made with close(); here the descriptor
  // is only let go, and nothing is left to do when the system refuses.
  if (fd_ >= 0) (void)close_descriptor(fd_);
}

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)close_descriptor(fd_);  // as in the destructor
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::error_code Fd::close() {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return close_descriptor(std::exchange(fd_, -1));
}

}  // namespace platform
