#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/path.h"
#include "platform/streams.h"

namespace platform {

// Newer kernels change a mode without following a link in one call; the C
// library's own way takes four (open, stat, chmod through /proc, close), once
// for every file of a run. The number is the same on every architecture but one.
#if !defined(SYS_fchmodat2) && defined(__linux__) && !defined(__alpha__)
#define SYS_fchmodat2 452
#endif

int chmod(const char* path, std::uint16_t mode) {
  const std::string p = os_path(path);
  const mode_t bits = mode & 0777;
#ifdef SYS_fchmodat2
  if (syscall(SYS_fchmodat2, AT_FDCWD, p.c_str(), bits, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  // Older kernels, and sandboxes that refuse calls they do not know.
  if (errno != ENOSYS && errno != EPERM) return -1;
#endif
  return fchmodat(AT_FDCWD, p.c_str(), bits, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

int mkdir(const char* path) {
  const std::string p = os_path(path);
  if (::mkdir(p.c_str(), 0777) == 0) return 0;
  if (errno != EEXIST) return -1;
  struct ::stat s;
  errno = ::stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode) ? EACCES : EEXIST;
  return -1;
}

int remove(const char* path) {
  const std::string p = os_path(path);
  struct ::stat s;
  if (lstat(p.c_str(), &s) != 0) return -1;
  if (S_ISREG(s.st_mode) && (s.st_mode & S_IWUSR) == 0) {
    errno = EACCES;
    return -1;
  }
  return unlink(p.c_str()) == 0 ? 0 : -1;
}

int rename(const char* from, const char* to) {
  const std::string f = os_path(from), t = os_path(to);
  if (renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // link() never replaces an existing name either.
  if (link(f.c_str(), t.c_str()) != 0) return -1;
  if (unlink(f.c_str()) != 0) {
    const int e = errno;
    unlink(t.c_str());
    errno = e;
    return -1;
  }
  return 0;
}

int mktemp(std::string& templ) {
  const std::size_t n = templ.size();
  if (n < 6 || templ.compare(n - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  const unsigned long pid = static_cast<unsigned long>(getpid());
  const std::string choices = "0abcdefghijklmnopqrstuvwxyz";
  for (char c : choices) {
    templ.replace(n - 6, 6, temp_suffix(pid, c));
    struct ::stat s;
    if (lstat(os_path(templ).c_str(), &s) != 0) return 0;
  }
  errno = EEXIST;
  return -1;
}

int sync_dir_of(const char* path) {
  const std::string p(path);
  const std::size_t n = dir_part_length(p);
  const std::string dir = n == 0 ? std::string(".") : os_path(p.substr(0, n));
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return -1;
  if (fsync(fd.get()) != 0) return -1;
  return fd.close();
}

}  // namespace platform
