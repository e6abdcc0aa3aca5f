/*
 * Allocates a page more than asked, points data_ at a page boundary inside that block, and keeps
 * the raw pointer in store_ for freeing; move assignment and the destructor go through release(),
 * which zeroes the used part first.
 */
#include "cipher/stream/chunk_buffer.h"

#include <cstdint>
#include <utility>

#include "cipher/format/secret_memory.h"

namespace cipher {

namespace {
constexpr std::size_t page = 4096;
}

ChunkBuffer::ChunkBuffer(std::size_t size) : store_(new unsigned char[size + page]), size_(size) {
  const auto address = reinterpret_cast<std::uintptr_t>(store_.get());
  // An address 16 past a boundary gives an offset of 4080; an aligned one gives 0, not 4096,
  // through the outer modulo.
  data_ = store_.get() + (page - address % page) % page;
}

ChunkBuffer::ChunkBuffer(ChunkBuffer&& other) noexcept
    : store_(std::move(other.store_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      used_(std::exchange(other.used_, 0)) {}

ChunkBuffer& ChunkBuffer::operator=(ChunkBuffer&& other) noexcept {
  if (this != &other) {
    release();
    store_ = std::move(other.store_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

ChunkBuffer::~ChunkBuffer() { release(); }

void ChunkBuffer::release() noexcept {
  if (data_ != nullptr) zero_memory(data_, used_);
  store_.reset();
  data_ = nullptr;
  size_ = used_ = 0;
}

}  // namespace cipher
