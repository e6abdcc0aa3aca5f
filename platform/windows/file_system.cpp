#include "platform/file_system.h"

namespace platform {

// Windows flushes one file at a time: there is no shared sync to reach the
// disk, nor a writeback to start ahead of the flush.
SharedSync shared_sync_of(const Fd&) { return SharedSync::stops_in_the_kernel; }
SharedSync shared_sync_of(const Directory&) { return SharedSync::stops_in_the_kernel; }
void start_writeback(const Fd&) {}

}  // namespace platform
