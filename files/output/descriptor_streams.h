// The conversion's two ends over open descriptors: a ByteSource that reads
// one and a ByteSink that writes whole chunks straight to another with
// write(2), with no buffer of its own between the converter and the file.
// The descriptors stay open; their owner closes them.
#pragma once

#include <cstdint>
#include <system_error>

#include "cipher/stream/byte_stream.h"
#include "platform/descriptor.h"

namespace files {

// Reads a regular file whose status gave `expected_size` bytes. A read that
// gives fewer bytes than asked for reaches the file's end at that moment; when
// the bytes so far are the ones expected, the next read answers the end
// without asking the system again. A file that grows afterwards is the
// caller's to notice, by its status after the reading.
class DescriptorSource : public cipher::ByteSource {
 public:
  DescriptorSource(const platform::Fd& fd, std::uint64_t expected_size)
      : fd_(fd), expected_(expected_size) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override;
  // Why the last read that failed did.
  const std::error_code& error() const { return error_; }

 private:
  const platform::Fd& fd_;
  std::error_code error_;
  std::uint64_t expected_;
  std::uint64_t delivered_ = 0;
  bool at_end_ = false;
};

class DescriptorSink : public cipher::ByteSink {
 public:
  explicit DescriptorSink(const platform::Fd& fd) : fd_(fd) {}
  // The whole chunk is on its way to the file when this returns true; a full
  // disk or an I/O error shows here, not later.
  bool write(const unsigned char* data, std::size_t size) override;
  // Why the last write that failed did.
  const std::error_code& error() const { return error_; }

 private:
  const platform::Fd& fd_;
  std::error_code error_;
};

}  // namespace files
