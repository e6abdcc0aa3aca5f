// The conversion's two ends over open descriptors: a ByteSource that reads
// one and a ByteSink that writes whole chunks straight to another with
// write(2), with no buffer of its own between the converter and the file.
// The descriptors stay open; their owner closes them.
#pragma once

#include "cipher/byte_stream.h"
#include "platform/descriptor.h"

namespace files {

class DescriptorSource : public cipher::ByteSource {
 public:
  explicit DescriptorSource(const platform::Fd& fd) : fd_(fd) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override;

 private:
  const platform::Fd& fd_;
};

class DescriptorSink : public cipher::ByteSink {
 public:
  explicit DescriptorSink(const platform::Fd& fd) : fd_(fd) {}
  // The whole chunk is on its way to the file when this returns true; a full
  // disk or an I/O error shows here, not later.
  bool write(const unsigned char* data, std::size_t size) override;

 private:
  const platform::Fd& fd_;
};

}  // namespace files
