// Inside the POSIX platform layer only: the one loop that reads a directory's
// entries, for the search and for the folders below a mask.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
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
}

}  // namespace platform
