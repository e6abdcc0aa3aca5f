// Closing the inputs a commit wiped, on a thread of its own. The last close
// of a file without a name frees it: its pages or blocks, its inode (on
// tmpfs about a tenth of a run with /m over small files, on the run's own
// thread). By then nothing waits for it: the name is gone, the zeros are on
// the disk and the lines are out; only the descriptors must not pile up, so
// a hand-over waits for the one before it, and the batch waits for the
// closes before its files could need the descriptors they hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/descriptor.h"

namespace files {

class InputCloser {
 public:
  // Room for `most` descriptors a hand-over, allocated now: handing over
  // never allocates.
  explicit InputCloser(std::size_t most);
  // Waits for the closes under way, then stops the thread.
  ~InputCloser();
  InputCloser(const InputCloser&) = delete;
  InputCloser& operator=(const InputCloser&) = delete;

  // Closes the descriptors of `inputs` (left empty, its room kept) on the
  // thread, after those of the hand-over before; where the thread cannot
  // start, here and now. The thread starts with the first hand-over.
  void close_all(std::vector<platform::Fd>& inputs);
  // Returns once every descriptor handed over is closed.
  void wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_;  // the thread waits for a hand-over
  std::condition_variable done_;  // the run waits for the closes
  std::vector<platform::Fd> closing_;
  bool busy_ = false, stopping_ = false, no_thread_ = false;
  std::thread thread_;
};

}  // namespace files
