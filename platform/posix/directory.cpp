#include "platform/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include "platform/common/system_calls.h"
#include "platform/path.h"
#include "platform/posix/last_error.h"
#include "platform/posix/status_record.h"

namespace platform {

namespace {

// Reading is needed to list a directory and to sync it; a directory that may
// only be searched is still opened, as a path handle, so that its files can be
// looked up and opened by name.
Result<Directory> open_at(int at, const char* name, int extra_flags) {
  const int flags = O_DIRECTORY | O_CLOEXEC | extra_flags;
  Fd fd(openat(at, name, O_RDONLY | flags));
  if (!fd && errno == EACCES) fd = Fd(openat(at, name, O_PATH | flags));
  if (!fd) return last_error();
  struct ::stat s;
  if (::fstat(fd.get(), &s) != 0) return last_error();
  if (!S_ISDIR(s.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return adopt_directory(std::move(fd), to_status(s));
}

std::string directory_path(std::string_view path) {
  return path.empty() ? std::string(".") : os_path(path);
}

}  // namespace

Result<Directory> open_directory(std::string_view path) {
  return open_at(AT_FDCWD, directory_path(path).c_str(), 0);
}

Result<Directory> open_child_directory(const Directory& parent, const std::string& name) {
  return open_at(parent.descriptor(), name.c_str(), O_NOFOLLOW);
}

bool still_leads_to(std::string_view path, const Directory& dir) {
  struct ::stat s;
  // stat follows links, so a path that reaches the same directory through a link still counts.
  if (::stat(directory_path(path).c_str(), &s) != 0) return false;
  return S_ISDIR(s.st_mode) && to_status(s).id == dir.id();
}

Result<FileStatus> status_through_path(std::string_view path, const std::string& name) {
  const std::string full = os_path(path) + name;
  struct ::stat s;
  if (fstatat(AT_FDCWD, full.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return to_status(s);
}

Result<FileStatus> status_without_following_links(const Directory& dir, const std::string& name) {
  struct ::stat s;
  if (fstatat(dir.descriptor(), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return to_status(s);
}

std::error_code create_directory(const Directory& parent, const std::string& name) {
  return mkdirat(parent.descriptor(), name.c_str(), 0777) == 0 ? std::error_code() : last_error();
}

std::error_code sync(const Directory& dir) {
  return fsync(dir.descriptor()) == 0 ? std::error_code() : last_error();
}

std::error_code sync_file_system(const Directory& dir) {
  return syncfs(dir.descriptor()) == 0 ? std::error_code() : last_error();
}

namespace {

// The user this process acts as (its effective user id; 0 is root). It does
// not change during a run, and every folder asks.
std::uint32_t running_user() {
  static const std::uint32_t user = geteuid();
  return user;
}

}  // namespace

// With running user 1000 and a holder owned by 1001, folders of 1000, 1001 and 0 pass and one of
// 1002 does not.
bool owned_by_trusted_user(const Directory& folder, const Directory& holder) {
  const std::uint32_t owner = folder.owner();
  return owner == running_user() || owner == 0 || owner == holder.owner();
}

bool may_give_files_away() { return running_user() == 0; }

bool names_can_go(const Directory& dir) {
#if defined(FS_IOC_GETFLAGS)
  using NamesGo = Directory::NamesGo;
  if (dir.names_go() == NamesGo::untried) {
    int flags = 0;
    // A file system without attributes answers that it has none: names go as
    // usual.
    const bool go = ::ioctl(dir.descriptor(), FS_IOC_GETFLAGS, &flags) != 0 ||
                    (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
    dir.learn_names_go(go ? NamesGo::yes : NamesGo::no);
  }
  return dir.names_go() == NamesGo::yes;
#else
  (void)dir;
  return true;
#endif
}

}  // namespace platform
