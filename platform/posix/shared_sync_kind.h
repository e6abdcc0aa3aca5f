// Private to platform/posix/file_system.cpp and its test: which file systems a
// syncfs reaches the disk on, from what statfs and the mount table say.
#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace platform {

// `magic`: statfs's f_type; `mount_type`: the type the mount table gives the
// file system ("virtiofs", "fuse.sshfs", "fuseblk"; "" when not looked up).
SharedSync shared_sync_for(long magic, std::string_view mount_type);

}  // namespace platform
