// Writing a batch's bytes to the disk while the next files convert: a thread
// of its own asks the file system to write back what is dirty, so that the
// sync a batch waits for at its commit finds most of it written. Only a
// head start: what is durable is what the commit's own syncs say.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/directory.h"

namespace files {

class EarlyWriteback {
 public:
  EarlyWriteback() = default;
  // Waits for a writeback under way, then stops the thread.
  ~EarlyWriteback();
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // Asks for the file system that holds `folder` to be written back, and
  // returns at once; a request while one is under way is kept for after it.
  // The thread starts at the first request; where none can start (or no
  // handle of `folder` can be opened), nothing happens.
  void request(const platform::Directory& folder);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Its own handle: a syncfs reports a lost write once per open file, so the
  // commit's syncs, made through other handles, still see every one.
  platform::Directory target_;
  bool requested_ = false;
  bool stopping_ = false;
  bool failed_to_start_ = false;
  std::thread thread_;
};

}  // namespace files
