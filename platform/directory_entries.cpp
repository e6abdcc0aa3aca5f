#include "platform/directory_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace platform {

Fd open_input(const Directory& dir, const std::string& name, bool for_update) {
  // O_NONBLOCK keeps a FIFO planted there from holding the run; it changes
  // nothing for a regular file.
  const int access = for_update ? O_RDWR : O_RDONLY;
  return Fd(openat(dir.descriptor(), name.c_str(),
                   access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::size_t name_limit(const Directory& dir) {
  const long n = fpathconf(dir.descriptor(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

namespace {

// `base` cut to at most `n` bytes, backing off to the start of a UTF-8
// character so that the printed name stays readable (by at most three bytes:
// a name in another encoding is cut where it must be).
std::string shortened(const std::string& base, std::size_t n) {
  if (base.size() <= n) return base;
  const std::size_t cut = n;
  while (n > 0 && cut - n < 3 && (static_cast<unsigned char>(base[n]) & 0xc0) == 0x80) --n;
  if ((static_cast<unsigned char>(base[n]) & 0xc0) == 0x80) n = cut;
  return base.substr(0, n);
}

}  // namespace

namespace {

TemporaryFile create_with_stem(const Directory& dir, const std::string& stem) {
  // The program never forks: its process id is asked once.
  static const unsigned long pid = static_cast<unsigned long>(getpid());
  TemporaryFile t;
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz")) {
    t.name = stem + temp_suffix(pid, c);
    t.fd = Fd(openat(dir.descriptor(), t.name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (t.fd || errno != EEXIST) return t;
  }
  return t;
}

}  // namespace

TemporaryFile create_temporary_file(const Directory& dir, const std::string& base) {
  // The file system's limit is asked only when a name does not fit, so that
  // the many short names of a run cost no extra call.
  TemporaryFile t = create_with_stem(dir, base + "_");
  if (t.fd || errno != ENAMETOOLONG) return t;
  constexpr std::size_t suffix = 7;  // "_" and six characters
  const std::size_t limit = name_limit(dir);
  return create_with_stem(dir, shortened(base, limit > suffix ? limit - suffix : 0) + "_");
}

int rename_replacing(const Directory& dir, const std::string& from, const std::string& to) {
  return renameat(dir.descriptor(), from.c_str(), dir.descriptor(), to.c_str()) == 0 ? 0 : -1;
}

int rename_no_replace(const Directory& dir, const std::string& from, const std::string& to) {
  const int d = dir.descriptor();
  if (renameat2(d, from.c_str(), d, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // link() never replaces an existing name either.
  if (linkat(d, from.c_str(), d, to.c_str(), 0) != 0) return -1;
  if (unlinkat(d, from.c_str(), 0) != 0) {
    const int e = errno;
    unlinkat(d, to.c_str(), 0);
    errno = e;
    return -1;
  }
  return 0;
}

Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                const FileId& expected) {
  const std::optional<FileStatus> st = status_without_following_links(dir, name);
  if (!st) return Removal::failed;
  if (st->kind != FileKind::regular || !(st->id == expected)) return Removal::not_that_file;
  if (st->read_only()) return Removal::read_only;
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? Removal::removed : Removal::failed;
}

int remove_entry(const Directory& dir, const std::string& name) {
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? 0 : -1;
}

}  // namespace platform
