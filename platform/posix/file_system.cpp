#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/shared_sync_kind.h"

namespace platform {

namespace {

constexpr long fuse_magic = 0x65735546;

// The type the mount table gives the file system of device `dev`, "" when it
// is not found. Asked only of FUSE file systems, which are few.
std::string mount_type_of(dev_t dev) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (!table) return {};
  char want[32];
  std::snprintf(want, sizeof want, " %u:%u ", major(dev), minor(dev));
  std::string found;
  char line[4096];
  while (found.empty() && std::fgets(line, sizeof line, table)) {
    // "36 35 0:45 / /mnt rw - virtiofs tag rw": the device is the third
    // field, the type the first after " - ".
    const char* at = std::strstr(line, want);
    const char* dash = std::strstr(line, " - ");
    if (!at || !dash || at > dash) continue;
    const char* type = dash + 3;
    found.assign(type, std::strcspn(type, " \n"));
  }
  std::fclose(table);
  return found;
}

SharedSync shared_sync_of_descriptor(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return SharedSync::reaches_disk;
  if (static_cast<long>(fs.f_type) != fuse_magic)
    return shared_sync_for(static_cast<long>(fs.f_type), "");
  struct stat st;
  if (fstat(fd, &st) != 0) return SharedSync::stops_in_the_kernel;
  return shared_sync_for(static_cast<long>(fs.f_type), mount_type_of(st.st_dev));
}

}  // namespace

SharedSync shared_sync_for(long magic, std::string_view mount_type) {
  // A FUSE file system's syncfs reaches its server only where the kernel
  // forwards it (virtiofs); every other FUSE mount, whatever its server
  // (sshfs, an ntfs-3g "fuseblk", a FUSE ext4), keeps the data out of the
  // kernel's reach.
  if (magic != fuse_magic) return SharedSync::reaches_disk;
  return mount_type == "virtiofs" ? SharedSync::reaches_disk : SharedSync::stops_in_the_kernel;
}

SharedSync shared_sync_of(const Fd& fd) { return shared_sync_of_descriptor(fd.get()); }

SharedSync shared_sync_of(const Directory& dir) {
  return shared_sync_of_descriptor(dir.descriptor());
}

void start_writeback(const Fd& fd) {
  // A head start only: a failure here is met again by the file's own sync.
  (void)sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace platform
