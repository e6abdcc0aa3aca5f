#include "files/commit_steps/input_closer.h"

#include <new>
#include <system_error>
#include <utility>

namespace files {

InputCloser::InputCloser(std::size_t most) { closing_.reserve(most); }

InputCloser::~InputCloser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void InputCloser::close_all(std::vector<platform::Fd>& inputs) {
  if (inputs.empty()) return;
  if (!no_thread_ && !thread_.joinable()) {
    try {
      thread_ = std::thread(&InputCloser::run, this);
    } catch (const std::system_error&) {
      no_thread_ = true;
    } catch (const std::bad_alloc&) {
      no_thread_ = true;
    }
  }
  if (no_thread_) {
    inputs.clear();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return !busy_; });
  // The two vectors trade their room: neither allocates.
  closing_.swap(inputs);
  busy_ = true;
  lock.unlock();
  work_.notify_one();
}

void InputCloser::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return !busy_; });
}

void InputCloser::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return busy_ || stopping_; });
    if (busy_) {
      // Closed outside the lock: a hand-over meanwhile waits only for the
      // flag, and the run's wait only for the end.
      std::vector<platform::Fd> closing = std::move(closing_);
      lock.unlock();
      closing.clear();
      lock.lock();
      closing_ = std::move(closing);
      busy_ = false;
      done_.notify_all();
      continue;
    }
    return;
  }
}

}  // namespace files
