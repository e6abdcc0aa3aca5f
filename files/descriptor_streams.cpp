#include "files/descriptor_streams.h"

namespace files {

std::ptrdiff_t DescriptorSource::read(unsigned char* buffer, std::size_t size) {
  if (at_end_) return 0;
  std::error_code error;
  const std::ptrdiff_t n = platform::read_some(fd_, buffer, size, error);
  if (error) error_ = error;
  if (n > 0) {
    delivered_ += static_cast<std::uint64_t>(n);
    // An expected size of 0 never ends the reading early: files of /proc say
    // 0 and have bytes.
    at_end_ = static_cast<std::size_t>(n) < size && delivered_ == expected_;
  }
  return n;
}

bool DescriptorSink::write(const unsigned char* data, std::size_t size) {
  const std::error_code error = platform::write_all(fd_, data, size);
  if (error) error_ = error;
  return !error;
}

}  // namespace files
