#include "cipher/stream/chunk_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cipher/stream/chunk_buffer.h"
#include "cipher/format/secret_memory.h"

namespace cipher {

namespace {

constexpr std::size_t page = 4096;
// Never more worker threads than this: past it the write is the limit on any
// machine measured, and every worker costs two more chunks of memory.
constexpr int worker_limit = 6;
// A chunk being read, one being written, one converted and waiting, and one
// per worker.
constexpr std::size_t slot_limit = worker_limit + 3;
// The first chunk pays for first touches of fresh buffers, so the timings that
// choose the worker count come from the ones after it.
constexpr std::uint64_t timed_from = 1, decide_at = 4;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class SlotState { absent, free, filling, read, converting, converted, writing };

struct Slot {
  ChunkBuffer input, output;
  SlotState state = SlotState::absent;
  std::uint64_t seq = 0;
  std::uint64_t offset = 0;  // in the stream
  std::size_t n = 0;
  bool last = false;  // shorter than a chunk: nothing follows

  unsigned char* in() const { return input.data() + offset % page; }
  unsigned char* out() const { return output.data() + offset % page; }
};

}  // namespace

struct ChunkPipeline::Shared {
  Shared(std::size_t chunk_bytes, const ChunkConversion& c) : chunk(chunk_bytes), conversion(c) {}
  ~Shared() {
    for (auto& s : scratch) zero_contents(s);
    zero_memory(pending, sizeof pending);
  }

  const std::size_t chunk;
  const ChunkConversion& conversion;
  Slot slots[slot_limit];
  std::size_t slots_made = 0;  // slots[0..slots_made) have buffers; the calling thread's
  // scratch[0] is the calling thread's, scratch[1 + i] worker i's.
  std::vector<unsigned char> scratch[1 + worker_limit];

  std::mutex lock;
  std::condition_variable changed;
  // The stream being converted; all below is guarded by `lock` except where
  // one thread owns it, as said.
  ByteSink* sink = nullptr;
  bool stop = false;  // a write or read failed: nobody goes on
  bool write_failed = false;
  bool input_done = false;  // chunks_total is known
  std::uint64_t chunks_total = 0;
  std::uint64_t next_write = 0;
  std::uint64_t written = 0;  // bytes of the chunks written
  double write_seconds = 0;   // of the timed chunks' writes
  int writes_timed = 0;
  // Owned by whoever writes: the stream's bytes after its last page boundary,
  // not yet written.
  unsigned char pending[page];
  std::size_t pending_size = 0;

  // Every thread of the last stream has ended; a stream that stopped early
  // may have left chunks behind in any state.
  void begin(ByteSink& out) {
    for (Slot& s : slots)
      if (s.state != SlotState::absent) s.state = SlotState::free;
    sink = &out;
    stop = write_failed = input_done = false;
    chunks_total = next_write = written = 0;
    write_seconds = 0;
    writes_timed = 0;
    pending_size = 0;
  }

  bool add_slot(Slot& s) {
    try {
      s.input = ChunkBuffer(chunk + page);
      s.output = ChunkBuffer(chunk + page);
    } catch (const std::bad_alloc&) {
      s.input = ChunkBuffer();
      s.output = ChunkBuffer();
      return false;
    }
    std::lock_guard<std::mutex> hold(lock);
    s.state = SlotState::free;
    return true;
  }

  // Writes what of the pending bytes and the slot's chunk ends on a page
  // boundary (all of it for a stream's last chunk) and keeps the rest. The
  // pending bytes go in front of the chunk, so the write starts on a page
  // boundary in memory as well. False when the write failed.
  bool put(Slot& s) {
    unsigned char* start = s.out() - pending_size;
    std::memcpy(start, pending, pending_size);
    const std::size_t total = pending_size + s.n;
    const std::size_t whole = s.last ? total : total - total % page;
    const bool ok = whole == 0 || sink->write(start, whole);
    pending_size = total - whole;
    std::memcpy(pending, start + whole, pending_size);
    return ok;
  }

  // The end of a stream whose last chunk was a full one.
  bool flush() {
    const bool ok = pending_size == 0 || sink->write(pending, pending_size);
    pending_size = 0;
    return ok;
  }

  // The slot in `state` that comes first in the stream.
  Slot* find(SlotState state) {
    Slot* first = nullptr;
    for (Slot& s : slots)
      if (s.state == state && (first == nullptr || s.seq < first->seq)) first = &s;
    return first;
  }

  Slot* next_to_write() {
    for (Slot& s : slots)
      if (s.state == SlotState::converted && s.seq == next_write) return &s;
    return nullptr;
  }

  // The calling thread's: a free slot, or null once the pipeline stops.
  Slot* acquire() {
    std::unique_lock<std::mutex> hold(lock);
    Slot* s = nullptr;
    changed.wait(hold, [&] { return stop || (s = find(SlotState::free)) != nullptr; });
    if (stop) return nullptr;
    s->state = SlotState::filling;
    return s;
  }

  void set_state(Slot& s, SlotState state) {
    std::lock_guard<std::mutex> hold(lock);
    s.state = state;
    changed.notify_all();
  }

  void stop_all() {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
    changed.notify_all();
  }

  void end_input(std::uint64_t chunks) {
    std::lock_guard<std::mutex> hold(lock);
    input_done = true;
    chunks_total = chunks;
    changed.notify_all();
  }

  void write_loop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      Slot* s = nullptr;
      changed.wait(hold, [&] {
        return stop || (s = next_to_write()) != nullptr ||
               (input_done && next_write == chunks_total);
      });
      if (stop) return;
      if (s == nullptr) break;  // every chunk written
      s->state = SlotState::writing;
      hold.unlock();
      const auto started = Clock::now();
      const bool ok = put(*s);
      const double took = seconds_since(started);
      hold.lock();
      if (s->seq >= timed_from) {
        write_seconds += took;
        ++writes_timed;
      }
      written += s->n;
      ++next_write;
      s->state = SlotState::free;
      if (!ok) write_failed = stop = true;
      changed.notify_all();
    }
    hold.unlock();
    if (!flush()) {
      hold.lock();
      write_failed = stop = true;
    }
  }

  void work_loop(unsigned char* own_scratch) {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      Slot* s = nullptr;
      changed.wait(hold, [&] { return stop || (s = find(SlotState::read)) || input_done; });
      if (stop || s == nullptr) return;
      s->state = SlotState::converting;
      hold.unlock();
      conversion.convert(s->in(), s->out(), s->n, own_scratch);
      hold.lock();
      s->state = SlotState::converted;
      changed.notify_all();
    }
  }
};

namespace {

// How many workers keep the conversion off the critical path: none when the
// calling thread reads and converts a chunk in the time the writer takes to
// write one; otherwise enough that the conversion, shared among them, is no
// slower than the slower of reading and writing, and at least two: a single
// worker converts a chunk that another core has just read, from that core's
// cache, and measured slower than the calling thread doing both.
int workers_for(double read, double convert, double write, int limit) {
  if (read + convert <= write || limit < 1) return 0;
  const double pace = std::max(read, write);
  const double needed = pace > 0 ? convert / pace : limit;
  const int whole = static_cast<int>(needed) + (needed > static_cast<int>(needed) ? 1 : 0);
  return std::clamp(std::max(whole, 2), 1, limit);
}

// The chunk buffers of all slots stay below this, whatever the chunk size.
constexpr std::size_t buffer_budget = std::size_t{24} << 20;

int worker_limit_here(std::size_t chunk) {
  // The calling thread and the writer have their cores; the rest may convert.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const auto slots = static_cast<int>(buffer_budget / (2 * (chunk + page)));
  return std::min({cores - 2, slots - 3, worker_limit});
}

// Starts up to `wanted` workers, each with a chunk's buffers and its own
// scratch, and one slot more, so that a converted chunk can wait while another
// is written. A worker without memory or a thread is simply not started.
void start_workers(ChunkPipeline::Shared& s, int wanted, std::vector<std::thread>& crew) {
  std::size_t& slots_made = s.slots_made;
  for (int i = 0; i < wanted; ++i) {
    if (slots_made < 3 + crew.size()) {
      if (!s.add_slot(s.slots[slots_made])) return;
      ++slots_made;
    }
    std::vector<unsigned char>& own = s.scratch[1 + crew.size()];
    try {
      own.assign(s.conversion.scratch_size(), 0);
      crew.emplace_back(&ChunkPipeline::Shared::work_loop, &s, own.data());
    } catch (const std::exception&) {
      return;
    }
  }
  if (slots_made < 3 + crew.size() && s.add_slot(s.slots[slots_made])) ++slots_made;
}

}  // namespace

ChunkPipeline::ChunkPipeline(std::size_t chunk, const ChunkConversion& conversion)
    : shared_(std::make_unique<Shared>(chunk, conversion)) {
  Shared& s = *shared_;
  s.scratch[0].assign(conversion.scratch_size(), 0);
  for (; s.slots_made < 2; ++s.slots_made)
    if (!s.add_slot(s.slots[s.slots_made])) throw std::bad_alloc();
}

ChunkPipeline::~ChunkPipeline() = default;

namespace {

// One stream through the pipeline, as seen from the calling thread.
class StreamRun {
 public:
  StreamRun(ChunkPipeline::Shared& s, const ProgressCallback& progress, int workers)
      : s_(s),
        progress_(progress),
        decided_(workers != Converter::automatic_workers),
        wanted_(decided_ ? std::clamp(workers, 0, worker_limit) : 0) {}

  ConversionResult run(ByteSource& in) {
    while (step(in)) {
      if (!decided_ && seq_ >= decide_at) decide();
      if (threaded_ && crew_.empty() && wanted_ > 0) {
        start_workers(s_, wanted_, crew_);
        wanted_ = 0;
      }
    }
    s_.end_input(seq_);
    if (writer_.joinable()) writer_.join();
    for (std::thread& t : crew_) t.join();
    if (!threaded_ && ended_ && !s_.write_failed && !s_.flush()) s_.write_failed = true;
    result_.ok = ended_ && !read_failed_ && !s_.write_failed;
    if (result_.ok) report(result_.bytes_read);
    return result_;
  }

 private:
  // Reads one chunk and converts it or hands it on; false at the end of the
  // input or when the pipeline stopped.
  bool step(ByteSource& in) {
    Slot* slot = s_.acquire();
    if (slot == nullptr) return false;
    slot->offset = offset_;
    const auto read_started = Clock::now();
    const std::ptrdiff_t got = read_fully(in, slot->in(), s_.chunk);
    if (got <= 0) {
      s_.set_state(*slot, SlotState::free);
      if (got < 0) {
        read_failed_ = true;
        s_.stop_all();
      }
      ended_ = got == 0;
      return false;
    }
    const auto n = static_cast<std::size_t>(got);
    const bool timed = seq_ >= timed_from;
    result_.bytes_read += n;
    slot->n = n;
    slot->seq = seq_++;
    const bool last = slot->last = n < s_.chunk;
    slot->input.mark_used(offset_ % page + n);
    slot->output.mark_used(offset_ % page + n);
    offset_ += n;
    if (timed) read_seconds_ += seconds_since(read_started);
    // An input of one chunk is converted and written in line: threads would
    // cost more than they save on the many small files of a run.
    if (!last) start_writer();
    if (!(crew_.empty() ? convert_here(*slot, timed) : hand_to_workers(*slot))) return false;
    // Once handed on, the slot is no longer this thread's to look at.
    ended_ = last;
    return !last;
  }

  void start_writer() {
    if (threaded_ || in_line_) return;
    // Without a thread, or the memory to start one: the same bytes and
    // result, in line.
    try {
      writer_ = std::thread(&ChunkPipeline::Shared::write_loop, &s_);
      threaded_ = true;
    } catch (const std::system_error&) {
      in_line_ = true;
    } catch (const std::bad_alloc&) {
      in_line_ = true;
    }
  }

  // Converts on this thread, then writes in line or hands the chunk to the
  // writer; false when an in-line write failed.
  bool convert_here(Slot& slot, bool timed) {
    const auto started = Clock::now();
    s_.conversion.convert(slot.in(), slot.out(), slot.n, s_.scratch[0].data());
    if (timed) convert_seconds_ += seconds_since(started);
    if (threaded_) {
      s_.set_state(slot, SlotState::converted);
    } else {
      const bool ok = s_.put(slot);
      s_.set_state(slot, SlotState::free);
      if (!ok) {
        s_.write_failed = true;
        return false;
      }
    }
    report(result_.bytes_read);
    return true;
  }

  bool hand_to_workers(Slot& slot) {
    s_.set_state(slot, SlotState::read);
    std::uint64_t written;
    {
      std::lock_guard<std::mutex> hold(s_.lock);
      written = s_.written;
    }
    report(written);  // not under the lock: the callback may take its time
    return true;
  }

  void decide() {
    std::lock_guard<std::mutex> hold(s_.lock);
    if (s_.writes_timed == 0) return;  // the writer has not finished one yet
    const double chunks = static_cast<double>(seq_ - timed_from);
    wanted_ = workers_for(read_seconds_ / chunks, convert_seconds_ / chunks,
                          s_.write_seconds / s_.writes_timed, worker_limit_here(s_.chunk));
    decided_ = true;
  }

  void report(std::uint64_t done) {
    if (progress_ && done > reported_) progress_(done);
    reported_ = std::max(reported_, done);
  }

  ChunkPipeline::Shared& s_;
  const ProgressCallback& progress_;
  bool decided_;
  int wanted_;
  ConversionResult result_;
  bool ended_ = false, read_failed_ = false, in_line_ = false, threaded_ = false;
  std::thread writer_;
  std::vector<std::thread> crew_;
  double read_seconds_ = 0, convert_seconds_ = 0;
  std::uint64_t seq_ = 0, offset_ = 0, reported_ = 0;
};

}  // namespace

ConversionResult ChunkPipeline::run(ByteSource& in, ByteSink& out, const ProgressCallback& progress,
                                    int workers) {
  shared_->begin(out);
  return StreamRun(*shared_, progress, workers).run(in);
}

}  // namespace cipher
