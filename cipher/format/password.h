// A password's bytes, exactly as given: no character set, no terminator of
// its own. The memory that held them is zeroed when the value is destroyed or
// overwritten, so no copy outlives its use; it can be moved, never copied.
#pragma once

#include <cstddef>
#include <string_view>

namespace cipher {

class Password {
 public:
  Password() = default;
  explicit Password(std::string_view bytes);
  ~Password();
  Password(Password&& other) noexcept;
  Password& operator=(Password&& other) noexcept;
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  std::string_view bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void clear() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace cipher
