#include "files/stdio_streams.h"

namespace files {

std::ptrdiff_t StdioSource::read(unsigned char* buffer, std::size_t size) {
  if (std::ferror(stream_)) return -1;
  // fread has already read up to the end: asking again would cost a read.
  if (std::feof(stream_)) return 0;
  const std::size_t n = std::fread(buffer, 1, size, stream_);
  if (std::ferror(stream_)) return -1;
  return static_cast<std::ptrdiff_t>(n);
}

bool StdioSink::write(const unsigned char* data, std::size_t size) {
  return std::fwrite(data, 1, size, stream_) == size;
}

}  // namespace files
