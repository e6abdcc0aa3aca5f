// C library streams over descriptors, for the stream conversion while it still
// takes them. Each Stream closes what it holds when it goes out of scope; the
// close whose result matters is made explicitly with close().
#pragma once

#include <cstdio>

#include "platform/descriptor.h"

namespace platform {

class Stream {
 public:
  Stream() = default;
  explicit Stream(std::FILE* file);
  ~Stream();  // closes, ignoring the result: for paths that have already failed
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // fclose: writes what is still buffered and closes. 0, or -1 with errno.
  int close();

 private:
  std::FILE* file_ = nullptr;
};

// A stream on a duplicate of `fd`: closing it leaves `fd` open. Empty, with
// errno, on failure.
Stream stream_on_copy(const Fd& fd, const char* mode);

}  // namespace platform
