// A buffer for one chunk of a stream, starting on a page boundary: copies
// between the kernel and a buffer slow down several times when the buffer does
// not start on one. It is left uninitialised, so pages that a small input never
// reaches are never touched; the part that ever held data is zeroed when the
// buffer goes.
#pragma once

#include <cstddef>
#include <memory>

namespace cipher {

class ChunkBuffer {
 public:
  ChunkBuffer() = default;
  // Throws std::bad_alloc.
  explicit ChunkBuffer(std::size_t size);
  ChunkBuffer(ChunkBuffer&& other) noexcept;
  ChunkBuffer& operator=(ChunkBuffer&& other) noexcept;
  ~ChunkBuffer();

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Records that the first n bytes hold data, to be zeroed at the end.
  void mark_used(std::size_t n) {
    if (n > used_) used_ = n;
  }

 private:
  void release() noexcept;

  std::unique_ptr<unsigned char[]> store_;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

}  // namespace cipher
