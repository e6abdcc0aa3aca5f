/*
 * Keeps the bytes in one heap allocation that moves hand over whole, leaving the source null and
 * empty; the destructor and move assignment share clear() to dispose of it.
 */
#include "cipher/format/password.h"

#include <cstring>
#include <utility>

#include "cipher/format/secret_memory.h"

namespace cipher {

Password::Password(std::string_view bytes)
    : data_(new char[bytes.size() + 1]), size_(bytes.size()) {
  std::memcpy(data_, bytes.data(), bytes.size());
  data_[size_] = '\0';
}

Password::~Password() { clear(); }

Password::Password(Password&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Password& Password::operator=(Password&& other) noexcept {
  // Without this test, a self-move would free the very bytes it is keeping.
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Password::clear() noexcept {
  if (data_ != nullptr) {
    zero_memory(data_, size_ + 1);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace cipher
