/*
 * Formats an image file as ext4 and mounts it by running the system's own tools as child
 * processes. The constructor takes its steps in order (root check, sized image, mkfs.ext4, mount),
 * and the first to fail leaves its reason in why_not_ and ends the attempt. The destructor acts
 * only on a mount that was made.
 */
#include "tests/support/ext4_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "tests/support/spawn.h"

namespace testing_support {

namespace {

// The path of the system program `name`, where it is usually installed.
std::string located(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  // The bare name means not found in these folders; the constructor compares against it to tell
  // that fuse2fs is missing.
  return name;
}

// Runs `words` (words[0] found by located) quietly; true when it ends with 0.
bool succeeds(std::vector<std::string> words) {
  words[0] = located(words[0]);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(words, [&] { return give_standard(-1, null_fd, null_fd, "/"); });
  if (null_fd >= 0) close(null_fd);
  return wait_for_end(pid).exit_code == 0;
}

}  // namespace

Ext4Mount::Ext4Mount(const std::filesystem::path& image, const std::filesystem::path& at,
                     int mebibytes, const std::string& features, Ext4Through through)
    : at_(at) {
  if (geteuid() != 0) {
    why_not_ = "needs root to mount a file system";
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(at_, ec);
  {
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Widened to off_t before the shift: with a 64-bit off_t, 4096 gives 4294967296 bytes, more
    // than an int holds.
    const bool sized = fd >= 0 && ftruncate(fd, off_t{mebibytes} << 20) == 0;
    if (fd >= 0) close(fd);
    if (!sized) {
      why_not_ = "cannot make an image file";
      return;
    }
  }
  std::vector<std::string> mkfs = {"mkfs.ext4", "-q", "-F"};
  if (!features.empty()) mkfs.insert(mkfs.end(), {"-O", features});
  mkfs.push_back(image.string());
  if (!succeeds(mkfs)) {
    why_not_ = "mkfs.ext4 cannot make a file system (is e2fsprogs installed?)";
    return;
  }
  if (through == Ext4Through::fuse) {
    // fuse2fs serves the file system from a process of its own, which ends
    // when it is unmounted.
    if (access("/dev/fuse", R_OK | W_OK) != 0 || located("fuse2fs") == "fuse2fs") {
      why_not_ = "needs fuse2fs and /dev/fuse to mount a FUSE file system";
      return;
    }
    if (!succeeds({"fuse2fs", image.string(), at_.string()})) {
      why_not_ = "fuse2fs cannot mount an image here";
      return;
    }
  } else if (!succeeds({"mount", "-o", "loop", image.string(), at_.string()})) {
    why_not_ = "cannot mount an image through a loop device here";
    return;
  }
  // Set last, so every early return above leaves the destructor nothing to unmount.
  mounted_ = true;
}

Ext4Mount::~Ext4Mount() {
  // MNT_DETACH takes the mount out of the tree even while files on it are still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace testing_support
