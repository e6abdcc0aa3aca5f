#include "files/output/descriptor_streams.h"

namespace files {

std::ptrdiff_t DescriptorSource::read(unsigned char* buffer, std::size_t size) {
  if (at_end_) return 0;
  const platform::Result<std::size_t> n = platform::read_some(fd_, buffer, size);
  if (!n) {
    error_ = n.error();
    return -1;
  }
  if (*n > 0) {
    delivered_ += *n;
    // An expected size of 0 never ends the reading early: files of /proc say
    // 0 and have bytes.
    at_end_ = *n < size && delivered_ == expected_;
  }
  return static_cast<std::ptrdiff_t>(*n);
}

bool DescriptorSink::write(const unsigned char* data, std::size_t size) {
  const std::error_code error = platform::write_all(fd_, data, size);
  if (error) error_ = error;
  return !error;
}

}  // namespace files
