// Open files as descriptors: each Fd closes what it holds when it goes out of
// scope, so no path leaks one; the close whose result matters is made
// explicitly with close(). Every call answers with why it failed: a
// std::error_code (cleared on success), or a Result holding the value or the
// code (platform/errors.h tells the codes apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file_status.h"
#include "platform/result.h"

namespace platform {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  [[nodiscard]] std::error_code close();            // a cleared code, or why not
  int release() { return std::exchange(fd_, -1); }  // the caller now owns it

 private:
  int fd_ = -1;
};

// Status of the open file itself (whatever its names are by now), or why it
// cannot be read.
[[nodiscard]] Result<FileStatus> status_of_open_file(const Fd& fd);

// Reads up to `n` bytes at the file's position, resuming after a signal:
// the count read (> 0), 0 at the end of the file, or why reading failed.
[[nodiscard]] Result<std::size_t> read_some(const Fd& fd, void* buf, std::size_t n);

// Writes all `n` bytes at the file's position, resuming after partial writes:
// a cleared code, or why not (no_space when the device took nothing).
[[nodiscard]] std::error_code write_all(const Fd& fd, const void* data, std::size_t n);

// Writes all `n` bytes at `offset`, whatever the file's position (pwrite):
// a cleared code, or why not, as write_all. One call where a seek and a
// write would be two.
[[nodiscard]] std::error_code write_all_at(const Fd& fd, const void* data, std::size_t n,
                                           std::uint64_t offset);

// Puts the file's position back to its first byte: a cleared code, or why not.
[[nodiscard]] std::error_code seek_to_start(const Fd& fd);

// fsync: a cleared code only when the file's data is on the disk.
[[nodiscard]] std::error_code sync(const Fd& fd);

// syncfs: every file and folder of the file system that holds `fd` is on the
// disk, this program's and any other's. A cleared code only when the system
// also reported no failed write on that file system since `fd` was opened;
// why not on any failure, and always (not_supported) where the system has
// no such call (Windows).
[[nodiscard]] std::error_code sync_file_system(const Fd& fd);

// How many more descriptors this process may open before it reaches its
// limit (RLIMIT_NOFILE less those open now); 0 when that cannot be told. On
// Windows a fixed share of the C library's table of descriptors.
std::size_t descriptors_left();

// Grows this process's table of descriptors to hold `count` of them (at
// most its limit), so that opening them later never grows it: the kernel
// makes a process with more than one thread wait for a grace period
// (milliseconds) each time its table grows, so a run calls this before it
// starts a thread. Nothing is left open. Does nothing on Windows, and where
// the system refuses: the table then grows as descriptors are opened.
void make_room_for_descriptors(std::size_t count);

// True when the open file has no name left in any directory (its last one
// was removed): only descriptors still lead to it, so no program can open it.
// Windows can tell only a deleted file from one that has more than one name:
// ask only after removing what was its single name.
bool has_no_name(const Fd& fd);

// An advisory lock on the whole file (an open file description lock, which
// also meets the classic POSIX record locks of other programs). A shared lock
// needs the file open for reading, an exclusive one open for writing.
enum class LockKind { shared, exclusive };
// Takes the lock without waiting, held until the descriptor is closed: a
// cleared code, or why not (also while another holds a lock that conflicts).
[[nodiscard]] std::error_code lock_whole_file(const Fd& fd, LockKind kind);

// Each a cleared code, or why not.
// fchown: gives the file this owner and group.
[[nodiscard]] std::error_code set_owner(const Fd& fd, std::uint32_t owner, std::uint32_t group);
// futimens: gives the file these access and modification times, to the
// nanosecond where the file system keeps them.
[[nodiscard]] std::error_code set_times(const Fd& fd, const Timestamp& accessed,
                                        const Timestamp& modified);
// fchmod with the nine permission bits of `permissions` (never setuid,
// setgid or sticky).
[[nodiscard]] std::error_code set_permissions(const Fd& fd, unsigned permissions);

}  // namespace platform
