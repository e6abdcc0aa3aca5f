/*
 * Requests hand a handle and a flag to one thread under the mutex, and the thread syncs with the
 * mutex free, so several requests made during one sync leave a single further one, for the last
 * folder asked.
 */
#include "files/commit_steps/early_writeback.h"

#include <new>
#include <system_error>
#include <utility>

namespace files {

EarlyWriteback::~EarlyWriteback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void EarlyWriteback::request(const platform::Directory& folder) {
  if (failed_to_start_) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&EarlyWriteback::run, this);
    } catch (const std::system_error&) {
      // Remembered, so that later requests do not try again.
      failed_to_start_ = true;
      return;
    } catch (const std::bad_alloc&) {
      failed_to_start_ = true;
      return;
    }
  }
  platform::Result<platform::Directory> own = platform::open_child_directory(folder, ".");
  if (!own) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(*own);
    requested_ = true;
  }
  wake_.notify_one();
}

void EarlyWriteback::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return requested_ || stopping_; });
    // Tested before the request, so one still waiting when the object ends is dropped unsynced.
    if (stopping_) return;
    requested_ = false;
    platform::Directory target = std::move(target_);
    lock.unlock();
    // Its answer tells nothing the commit's syncs will not.
    (void)platform::sync_file_system(target);
    lock.lock();
  }
}

}  // namespace files
