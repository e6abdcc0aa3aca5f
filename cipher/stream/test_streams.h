// Byte sources and sinks in memory for tests, with the faults a test may ask
// for: reads that return less than asked, a read error at some offset, a write
// that fails. Not part of the program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cipher/stream/byte_stream.h"

namespace cipher::testing {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}

  // At most this many bytes per read.
  MemorySource& pieces_of(std::size_t n) {
    piece_ = n;
    return *this;
  }
  // The read that would pass this offset fails instead.
  MemorySource& fail_at(std::size_t offset) {
    fail_at_ = offset;
    return *this;
  }

  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override {
    ++reads;
    if (failed) ++reads_after_failure;
    const std::size_t n = std::min({size, piece_, data_.size() - at_});
    if (at_ + n > fail_at_ || (n == 0 && at_ >= fail_at_)) {
      failed = true;
      return -1;
    }
    std::copy_n(data_.data() + at_, n, buffer);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  std::size_t reads = 0;
  std::size_t reads_after_failure = 0;
  bool failed = false;

 private:
  std::string data_;
  std::size_t at_ = 0;
  std::size_t piece_ = std::numeric_limits<std::size_t>::max();
  std::size_t fail_at_ = std::numeric_limits<std::size_t>::max();
};

class MemorySink : public ByteSink {
 public:
  // The write that would take the output past `bytes` fails instead.
  MemorySink& fail_past(std::size_t bytes) {
    fail_past_ = bytes;
    return *this;
  }

  bool write(const unsigned char* data, std::size_t size) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed) ++writes_after_failure;
    sizes.push_back(size);
    if (bytes.size() + size > fail_past_) {
      failed = true;
      return false;
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  std::string bytes;
  std::vector<std::size_t> sizes;  // of every write, in order
  bool failed = false;
  std::size_t writes_after_failure = 0;

 private:
  std::mutex lock_;
  std::size_t fail_past_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace cipher::testing
