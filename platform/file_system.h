// What a file system offers a batch that must make many files durable: whether
// one sync of the whole file system reaches the disk, and a start of one
// file's writeback that waits for nothing.
#pragma once

#include <cstdint>

#include "platform/descriptor.h"
#include "platform/directory.h"

namespace platform {

// Whether sync_file_system on a file system makes what was written there
// durable: `stops_in_the_kernel` on FUSE file systems other than virtiofs,
// whose kernel side answers a syncfs without asking the server that holds
// the data (each file's fsync does ask it); `reaches_disk` on every other, and
// where the kind cannot be told. Windows, which has no such sync:
// `stops_in_the_kernel`.
enum class SharedSync { reaches_disk, stops_in_the_kernel };
SharedSync shared_sync_of(const Fd& fd);
SharedSync shared_sync_of(const Directory& dir);

// Asks the system to start writing the file's dirty bytes to the disk, and
// returns at once (Linux: sync_file_range SYNC_FILE_RANGE_WRITE). Only a head
// start for the file's own sync, which alone says what is durable; Windows:
// nothing.
void start_writeback(const Fd& fd);

}  // namespace platform
