// Streams and descriptors of the conversion and the wipe. Each object closes
// what it holds when it goes out of scope, so no path leaks one; the close
// whose result matters is made explicitly with close(). Paths may use "\" or
// "/". Failures give a null stream or descriptor, or -1, with errno set.
#pragma once

#include <cstddef>
#include <cstdio>
#include <utility>

#include "platform/descriptor.h"
#include "platform/file_status.h"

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

// "rb": opens an existing file for reading, never through a symbolic link
// (ELOOP).
Stream fopen_input(const char* path);

// "wb": opens `path` for writing, empty. A new file is created readable and
// writable by its owner only. Never opens through a symbolic link in the last
// component (ELOOP). With `exclusive` the file must be new (EEXIST otherwise).
// An existing file is checked before anything is changed: it is refused when it
// is `not_this` (same device and inode; EEXIST), or read-only (owner's write bit
// clear; EACCES, also for root), or not a regular file (EINVAL); only then is
// it made its owner's alone (0600) and emptied.
Stream fopen_output(const char* path, const file_status* not_this, bool exclusive);

// Writes out what the stream holds (fflush).
int flush(Stream& s);
// flush, then fsync: 0 only when the data is on the disk.
int sync(Stream& s);
int fstat(const Stream& s, file_status* st);

// Opens an existing file for writing in place, neither emptying nor creating
// it, never through a symbolic link (ELOOP) and without waiting on a FIFO.
// A read-only file (owner's write bit clear) is refused with EACCES, also for
// root.
Fd open_for_update(const char* path);
int fstat(const Fd& fd, file_status* st);

}  // namespace platform
