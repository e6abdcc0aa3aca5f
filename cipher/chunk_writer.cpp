#include "cipher/chunk_writer.h"

#include <system_error>

namespace cipher {

namespace {

void write_all(ChunkWriter& w, const unsigned char* data, std::size_t n) {
  if (std::fwrite(data, 1, n, w.out) != n) w.result = -1;
}

void run_writer(ChunkWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->changed.wait(hold, [w] { return w->data != nullptr || w->closing; });
    if (w->data == nullptr) return;  // closing, and nothing left
    const unsigned char* data = w->data;
    const std::size_t n = w->size;
    hold.unlock();
    const bool complete = std::fwrite(data, 1, n, w->out) == n;
    hold.lock();
    if (!complete) w->result = -1;
    w->data = nullptr;
    w->changed.notify_all();
  }
}

}  // namespace

void start_helper(ChunkWriter& w) {
  if (w.thread.joinable()) return;
  try {
    w.thread = std::thread(run_writer, &w);
  } catch (const std::system_error&) {
    // No thread: every chunk is written in line, with the same bytes and result.
  }
}

void write_chunk(ChunkWriter& w, const unsigned char* data, std::size_t n) {
  if (!w.thread.joinable()) return write_all(w, data, n);
  std::unique_lock<std::mutex> hold(w.lock);
  w.changed.wait(hold, [&w] { return w.data == nullptr; });
  w.data = data;
  w.size = n;
  w.changed.notify_all();
}

int finish_writer(ChunkWriter& w) {
  if (w.thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(w.lock);
      w.closing = true;
      w.changed.notify_all();
    }
    w.thread.join();
  }
  return w.result;
}

ChunkWriter::~ChunkWriter() { finish_writer(*this); }

}  // namespace cipher
