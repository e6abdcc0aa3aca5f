#include "files/turn/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"

namespace files {

namespace {

// The file `seen` (its status through the path the report shows: its only
// name, regular, small) opened, locked and read whole: nothing when it then
// shows any change since `seen`. Its names cannot change without its change
// time (a rename, a link, a removal), so that, unchanged after the reading,
// the name still leads to it, `seen` is its status before the lock, and its
// status is not asked between the lock and the reading. Anything else, and
// the entry is opened at its turn.
std::optional<OpenedInput> read_as_seen(const platform::Directory& dir, const std::string& name,
                                        const platform::FileStatus& seen, std::uint64_t limit) {
  platform::Result<platform::Fd> fd = platform::open_input(dir, name, false);
  if (!fd) return std::nullopt;
  LockedInput in;
  in.fd = *std::move(fd);
  if (platform::lock_whole_file(in.fd, platform::LockKind::shared)) return std::nullopt;
  in.before = seen;
  in.found_through_shown_path = true;
  if (!read_whole(in, limit)) return std::nullopt;
  const std::optional<platform::FileStatus>& after = in.contents->after;
  if (in.contents->read_failed || !after || !(after->id == seen.id) || after->links != seen.links ||
      !(after->changed == seen.changed))
    return std::nullopt;
  return OpenedInput(std::move(in));
}

}  // namespace

std::optional<OpenedInput> open_and_read(const platform::Directory& dir, const std::string& name,
                                         std::uint64_t limit, const std::string* shown_path) {
  if (shown_path) {
    const platform::Result<platform::FileStatus> seen =
        platform::status_through_path(*shown_path, name);
    if (seen && seen->kind == platform::FileKind::regular && seen->size > limit)
      return std::nullopt;
    if (seen && seen->kind == platform::FileKind::regular && seen->links == 1)
      return read_as_seen(dir, name, *seen, limit);
  }
  std::error_code error;
  OpenedInput o = open_and_lock(dir, name, WillGoAway::no, &error, shown_path);
  LockedInput* const input = std::get_if<LockedInput>(&o);
  if (!input && platform::out_of_descriptors(error)) return std::nullopt;
  if (input && !read_whole(*input, limit)) return std::nullopt;
  return o;
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::begin_stretch(const FileList& list, std::size_t first, std::size_t last,
                              const platform::Directory& dir, const std::string& shown_path) {
  if (no_thread_) return;
  // Without a thread every input is opened at its turn, as without reading
  // ahead.
  try {
    if (!thread_.joinable()) thread_ = std::thread(&ReadAhead::run, this);
  } catch (const std::system_error&) {
    no_thread_ = true;
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  list_ = &list;
  dir_ = &dir;
  shown_path_ = &shown_path;
  first_ = next_ = opened_ = taken_ = first;
  last_ = last;
  stretch_ = true;
  const bool wake = thread_waiting_;
  lock.unlock();
  if (wake) work_.notify_one();
}

void ReadAhead::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!stopping_ && !has_work()) {
      // Woken once half the window is free, not for every entry taken.
      resume_at_ = next_ >= depth / 2 ? next_ - depth / 2 : 0;
      thread_waiting_ = true;
      work_.wait(lock);
      thread_waiting_ = false;
    }
    if (stopping_) return;
    const std::size_t i = next_++;
    busy_ = true;
    working_ = i;
    // An entry the listing did not see as a regular file is looked at first
    // at its turn; only then may it be opened.
    const bool regular = list_->regular(i);
    lock.unlock();
    // Without memory just now, the input is opened at its turn: an exception
    // must not leave this thread.
    std::optional<OpenedInput> o;
    try {
      if (regular) o = open_and_read(*dir_, std::string(list_->name(i)), size_limit, shown_path_);
    } catch (const std::bad_alloc&) {
      o.reset();
    }
    lock.lock();
    busy_ = false;
    // What the slot held is closed: the run passed it over.
    done_[i % depth] = {i, std::move(o)};
    opened_ = i + 1;
    // Woken after the lock is left, so that the run does not wake to find it
    // held.
    if (run_waiting_) {
      lock.unlock();
      ready_.notify_one();
      lock.lock();
    }
  }
}

std::optional<OpenedInput> ReadAhead::take(std::size_t i) {
  std::optional<OpenedInput> o;
  bool wake = false;
  // What the run read itself is its own; one it passed over is closed.
  if (claimed_input_ && claimed_ <= i) {
    if (claimed_ == i) o = std::move(claimed_input_);
    claimed_input_.reset();
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stretch_) return std::nullopt;
    taken_ = i + 1;
    if (!o && opening(i)) {
      // Rather than wait for the thread, the run reads the entry after this
      // one (which the thread then passes over), and waits only where the
      // thread is not done by then.
      if (next_ < last_ && !claimed_input_ && list_->regular(next_)) {
        claimed_ = next_++;
        const platform::Directory& dir = *dir_;
        lock.unlock();
        // Short of memory just now, it is opened at its turn.
        try {
          claimed_input_ =
              open_and_read(dir, std::string(list_->name(claimed_)), size_limit, shown_path_);
        } catch (const std::bad_alloc&) {
          claimed_input_.reset();
        }
        lock.lock();
      }
      while (opening(i)) {
        run_waiting_ = true;
        ready_.wait(lock);
        run_waiting_ = false;
      }
    }
    if (o) {
      // Read by the run itself: the thread passed over it.
    } else if (opened_ > i && done_[i % depth].entry == i) {
      o = std::move(done_[i % depth].input);
      done_[i % depth].input.reset();
    } else if (next_ <= i) {
      // Where the thread has not got there (a stretch just begun, or the
      // run is the faster), the run opens the entry itself rather than wait,
      // and the thread goes on after it.
      next_ = i + 1;
    }
    wake = thread_waiting_ && taken_ >= resume_at_ && has_work();
  }
  if (wake) work_.notify_one();
  return o;
}

void ReadAhead::end_stretch() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!stretch_) return;
  stretch_ = false;
  while (busy_) {
    run_waiting_ = true;
    ready_.wait(lock);
    run_waiting_ = false;
  }
  list_ = nullptr;
  dir_ = nullptr;
  // The thread waits for the next stretch: what nobody took is closed.
  for (Slot& slot : done_) slot.input.reset();
  claimed_input_.reset();
}

std::ptrdiff_t ContentsSource::read(unsigned char* buffer, std::size_t size) {
  if (contents_.read_failed) return -1;
  const std::size_t n = std::min(size, contents_.bytes.size() - at_);
  if (n > 0) std::memcpy(buffer, contents_.bytes.data() + at_, n);
  at_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace files
