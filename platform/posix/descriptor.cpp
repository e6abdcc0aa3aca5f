/*
 * Carries out reads, writes, syncs, locks and attribute changes on an already open descriptor, one
 * system call at a time. A failed call usually becomes an error value through last_error(), taken
 * straight after it, before another call can change errno. Reading and writing repeat a call that
 * a signal cut short. The two functions about the descriptor table report no errors: one answers 0
 * when it cannot tell, the other simply does nothing.
 */
#include "platform/descriptor.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "platform/common/system_calls.h"
#include "platform/posix/last_error.h"
#include "platform/posix/status_record.h"

namespace platform {

// Not repeated on EINTR: Linux has freed the number by then, and a second close could hit a file
// another thread has just opened.
std::error_code close_descriptor(int fd) {
  return ::close(fd) == 0 ? std::error_code() : last_error();
}

Result<FileStatus> status_of_open_file(const Fd& fd) {
  struct ::stat s;
  if (::fstat(fd.get(), &s) != 0) return last_error();
  return to_status(s);
}

// May return fewer bytes than asked for; 0 for a nonzero `n` means the end of the file.
Result<std::size_t> read_some(const Fd& fd, void* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd.get(), buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return last_error();
    return static_cast<std::size_t>(r);
  }
}

// A short write moves `p` on and goes round again. On an error the bytes already taken stay
// written, and the caller is not told how many.
std::error_code write_all(const Fd& fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd.get(), p, n);
    if (w < 0 && errno == EINTR) continue;
    // No progress without an error would loop forever, so it counts as a full device.
    if (w == 0) return std::make_error_code(std::errc::no_space_on_device);
    if (w < 0) return last_error();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Leaves the descriptor's own position alone; `offset` must advance together with `p`, or the rest
// after a short write would land on the first part.
std::error_code write_all_at(const Fd& fd, const void* data, std::size_t n, std::uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd.get(), p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) return std::make_error_code(std::errc::no_space_on_device);
    if (w < 0) return last_error();
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return {};
}

std::error_code seek_to_start(const Fd& fd) {
  return lseek(fd.get(), 0, SEEK_SET) == 0 ? std::error_code() : last_error();
}

std::error_code sync(const Fd& fd) {
  return fsync(fd.get()) == 0 ? std::error_code() : last_error();
}

std::error_code sync_file_system(const Fd& fd) {
  return syncfs(fd.get()) == 0 ? std::error_code() : last_error();
}

std::size_t descriptors_left() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // The open ones are counted in /proc, with one descriptor of their own.
  DIR* const fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  std::size_t open = 0;
  while (const struct dirent* e = readdir(fds))
    if (e->d_name[0] != '.') ++open;
  closedir(fds);
  // With a limit of 1024 and 4 files open, the listing makes 5 and the answer is 1019.
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

void make_room_for_descriptors(std::size_t count) {
  struct rlimit limit;
  if (count < 2 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  std::size_t most = count;
  // F_DUPFD refuses a number at or above the limit: 1000 wanted under a limit of 256 asks for
  // number 255.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < most)
    most = static_cast<std::size_t>(limit.rlim_cur);
  if (most < 2 || most > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
  // A copy of standard error (always open, see standard_streams.h) at the
  // highest number wanted grows the table to hold it; where that fails the
  // table grows later, as it would have.
  const int high = ::fcntl(2, F_DUPFD_CLOEXEC, static_cast<int>(most - 1));
  if (high >= 0) ::close(high);
}

bool has_no_name(const Fd& fd) {
  struct ::stat s;
  return ::fstat(fd.get(), &s) == 0 && s.st_nlink == 0;
}

std::error_code lock_whole_file(const Fd& fd, LockKind kind) {
  // Zeroed because the F_OFD commands require l_pid to be 0.
  struct flock lock {};
  lock.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  // Does not wait for a holder. The lock belongs to this open of the file, so closing another
  // descriptor opened separately on it does not drop the lock.
  if (fcntl(fd.get(), F_OFD_SETLK, &lock) == 0) return {};
  // Both answers mean "held by someone else"; one of them is enough.
  if (errno == EACCES) return std::make_error_code(std::errc::resource_unavailable_try_again);
  return last_error();
}

std::error_code set_owner(const Fd& fd, std::uint32_t owner, std::uint32_t group) {
  return fchown(fd.get(), owner, group) == 0 ? std::error_code() : last_error();
}

std::error_code set_times(const Fd& fd, const Timestamp& accessed, const Timestamp& modified) {
  // futimens takes the access time first, then the modification time.
  const struct timespec times[2] = {
      {static_cast<time_t>(accessed.seconds), static_cast<long>(accessed.nanoseconds)},
      {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
  return futimens(fd.get(), times) == 0 ? std::error_code() : last_error();
}

std::error_code set_permissions(const Fd& fd, unsigned permissions) {
  return fchmod(fd.get(), permissions & 0777) == 0 ? std::error_code() : last_error();
}

}  // namespace platform
