// Inside the POSIX platform layer only: the one loop that reads a directory's
// entries, for the search and for the folders below a mask.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <new>
#include <system_error>

#include "platform/directory.h"
#include "platform/posix/last_error.h"

namespace platform {

// Calls `visit(entry)` for each entry of `dir` until it returns false. The
// entries are read through a descriptor of their own, so that the handle's
// position, which other masks of the same folder list again, never moves.
// Returns why the reading failed (a listing cut short would look complete),
// or a cleared code when it reached the end or `visit` stopped it.
template <typename Visit>
[[nodiscard]] std::error_code read_entries(const Directory& dir, Visit visit) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
  // The entries straight from the kernel into a buffer of the reader's own:
  // a DIR stream would first ask the descriptor's flags and status and set
  // them again, three calls a listing that tell nothing here. The records are
  // laid out as readdir gives them (it hands out the same records).
  static_assert(sizeof(dirent::d_ino) == sizeof(dirent64::d_ino) &&
                offsetof(dirent, d_reclen) == offsetof(dirent64, d_reclen) &&
                offsetof(dirent, d_type) == offsetof(dirent64, d_type) &&
                offsetof(dirent, d_name) == offsetof(dirent64, d_name));
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return last_error();
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } const closer{reader};
  constexpr std::size_t buffer_size = 32 * 1024;
  struct alignas(dirent64) Buffer {
    char bytes[buffer_size];
  };
  const std::unique_ptr<Buffer> buffer(new (std::nothrow) Buffer);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  for (;;) {
    const ssize_t n = getdents64(reader, buffer->bytes, buffer_size);
    if (n < 0) return last_error();
    if (n == 0) return {};
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent*>(buffer->bytes + at);
      if (!visit(*e)) return {};
      at += e->d_reclen;
    }
  }
#else
  struct Closer {
    void operator()(DIR* d) const { closedir(d); }
  };
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return last_error();
  std::unique_ptr<DIR, Closer> d(fdopendir(reader));
  if (!d) {
    const std::error_code error = last_error();
    close(reader);
    return error;
  }
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    if (!visit(*e)) return {};
    errno = 0;
  }
  return errno != 0 ? last_error() : std::error_code();
#endif
}

}  // namespace platform
