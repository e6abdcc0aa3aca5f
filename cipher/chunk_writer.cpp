/*
 * Hands chunks to one helper thread through a single slot, data_ and size_, guarded by lock_.
 * write waits for the slot to empty and fills it; run writes the chunk to the sink and empties it
 * again. finish sets closing_ and joins the thread.
 */
#include "cipher/chunk_writer.h"

#include <system_error>

namespace cipher {

void ChunkWriter::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return data_ != nullptr || closing_; });
    if (data_ == nullptr) return;  // closing, and nothing left
    const unsigned char* data = data_;
    const std::size_t n = size_;
    // The sink is written without the lock, so failed can answer meanwhile.
    hold.unlock();
    const bool complete = sink_.write(data, n);
    hold.lock();
    if (!complete) failed_ = true;
    // The slot empties only after the write, since the bytes still belong to the caller's buffer
    // until then.
    data_ = nullptr;
    changed_.notify_all();
  }
}

void ChunkWriter::start_helper() {
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread(&ChunkWriter::run, this);
  } catch (const std::system_error&) {
    // No thread: every chunk is written in line, with the same bytes and result.
  }
}

bool ChunkWriter::write(const unsigned char* data, std::size_t n) {
  if (!thread_.joinable()) {
    if (!failed_ && !sink_.write(data, n)) failed_ = true;
    return !failed_;
  }
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return data_ == nullptr; });
  if (failed_) return false;
  data_ = data;
  size_ = n;
  changed_.notify_all();
  return true;
}

bool ChunkWriter::failed() {
  std::lock_guard<std::mutex> hold(lock_);
  return failed_;
}

bool ChunkWriter::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  return !failed_;
}

}  // namespace cipher
