#include "files/descriptor_streams.h"

namespace files {

std::ptrdiff_t DescriptorSource::read(unsigned char* buffer, std::size_t size) {
  return platform::read_some(fd_, buffer, size);
}

bool DescriptorSink::write(const unsigned char* data, std::size_t size) {
  return platform::write_all(fd_, data, size) == 0;
}

}  // namespace files
