#include "files/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/errors.h"

namespace files {

std::optional<OpenedInput> open_and_read(const platform::Directory& dir, const std::string& name,
                                         std::uint64_t limit) {
  std::error_code error;
  OpenedInput o = open_and_lock(dir, name, WillGoAway::no, &error);
  LockedInput* const input = std::get_if<LockedInput>(&o);
  if (!input && platform::out_of_descriptors(error)) return std::nullopt;
  if (input && !read_whole(*input, limit)) return std::nullopt;
  return o;
}

ReadAhead::ReadAhead(std::span<const FileEntry> stretch) : stretch_(stretch) {
  // Without memory or a thread every input is opened at its turn, as without
  // reading ahead.
  try {
    done_.resize(stretch.size());
    thread_ = std::thread(&ReadAhead::run, this);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::run() {
  for (std::size_t i = 0; i < stretch_.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (i >= taken_ + depth) {
        // Woken once half the window is free, not for every entry taken.
        resume_at_ = i - depth / 2;
        thread_waiting_ = true;
        room_.wait(lock, [&] { return stopping_ || taken_ >= resume_at_; });
        thread_waiting_ = false;
      }
      if (stopping_) return;
    }
    const FileEntry& entry = stretch_[i];
    // An entry the listing did not see as a regular file is looked at first
    // at its turn; only then may it be opened.
    // Without memory just now, the input is opened at its turn: an exception
    // must not leave this thread.
    std::optional<OpenedInput> o;
    try {
      if (entry.regular) o = open_and_read(entry.directory->handle, entry.name, size_limit);
    } catch (const std::bad_alloc&) {
      o.reset();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_[i] = std::move(o);
    opened_ = i + 1;
    if (run_waiting_) ready_.notify_one();
  }
}

std::optional<OpenedInput> ReadAhead::take(std::size_t i) {
  if (!thread_.joinable()) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  if (opened_ <= i) {
    run_waiting_ = true;
    ready_.wait(lock, [&] { return opened_ > i; });
    run_waiting_ = false;
  }
  taken_ = i + 1;
  if (thread_waiting_ && taken_ >= resume_at_) room_.notify_one();
  return std::move(done_[i]);
}

std::ptrdiff_t ContentsSource::read(unsigned char* buffer, std::size_t size) {
  if (contents_.read_failed) return -1;
  const std::size_t n = std::min(size, contents_.bytes.size() - at_);
  if (n > 0) std::memcpy(buffer, contents_.bytes.data() + at_, n);
  at_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace files
