/*
 * Mounts a file system for the object's lifetime; a failed mount does not throw but leaves its
 * reason in why_not_.
 */
#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace testing_support {

TmpfsMount::TmpfsMount(const std::filesystem::path& at, const std::string& options,
                       const char* type)
    : at_(at) {
  std::error_code ec;
  std::filesystem::create_directories(at_, ec);
  if (mount(type, at_.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()) == 0)
    mounted_ = true;
  else
    why_not_ = std::string("cannot mount a ") + type + " here: " + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH lets this succeed even while files there are still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

bool TmpfsMount::make_read_only() {
  // A remount replaces the mount's flags, so nosuid and nodev are given again.
  return mounted_ && mount(nullptr, at_.c_str(), nullptr,
                           MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

}  // namespace testing_support
