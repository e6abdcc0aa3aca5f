#include "cipher/stream/chunk_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cipher/format/secret_memory.h"
#include "cipher/stream/chunk_buffer.h"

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

constexpr std::size_t no_slot = slot_limit;

// A slot's chunk: its buffers and where it lies in the stream. Only the thread
// that the slot's state hands it to touches it: the calling thread while
// filling, a worker while converting, the writer while writing.
struct Chunk {
  ChunkBuffer input, output;
  std::uint64_t offset = 0;  // in the stream
  std::size_t n = 0;
  bool last = false;  // shorter than a chunk: nothing follows

  unsigned char* in() const { return input.data() + offset % page; }
  unsigned char* out() const { return output.data() + offset % page; }
};

// What the threads tell each other; reachable only under its lock (Guarded).
struct Board {
  SlotState state[slot_limit] = {};
  std::uint64_t seq[slot_limit] = {};  // of the chunk a slot holds, once handed on
  bool stop = false;                   // a write or read failed: nobody goes on
  bool write_failed = false;
  bool input_done = false;  // chunks_total is known
  std::uint64_t chunks_total = 0;
  std::uint64_t next_write = 0;
  std::uint64_t written = 0;  // bytes of the chunks written
  double write_seconds = 0;   // of the timed chunks' writes
  int writes_timed = 0;

  // The slot in `wanted` that comes first in the stream, or no_slot.
  std::size_t find(SlotState wanted) const {
    std::size_t first = no_slot;
    for (std::size_t i = 0; i < slot_limit; ++i)
      if (state[i] == wanted && (first == no_slot || seq[i] < seq[first])) first = i;
    return first;
  }

  std::size_t next_to_write() const {
    for (std::size_t i = 0; i < slot_limit; ++i)
      if (state[i] == SlotState::converted && seq[i] == next_write) return i;
    return no_slot;
  }
};

// A value that can only be reached while its mutex is held: hold() locks it
// for as long as the returned handle lives.
template <class T>
class Guarded {
 public:
  class Held {
   public:
    explicit Held(Guarded& g) : g_(g), hold_(g.mutex_) {}
    T* operator->() { return &g_.value_; }
    // Waits, the lock released meanwhile, until `ready` (called under the lock).
    template <class Ready>
    void wait(Ready ready) {
      g_.changed_.wait(hold_, ready);
    }
    void notify_all() { g_.changed_.notify_all(); }

   private:
    Guarded& g_;
    std::unique_lock<std::mutex> hold_;
  };

  Held hold() { return Held(*this); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  T value_;
};

// The stream's end: the sink and the bytes after the stream's last page
// boundary, not yet written. Only whoever writes touches it: the writer thread
// while it runs, else the calling thread.
class PageAlignedWriter {
 public:
  ~PageAlignedWriter() { zero_memory(pending_, sizeof pending_); }

  void begin(ByteSink& sink) {
    sink_ = &sink;
    pending_size_ = 0;
  }

  // Writes what of the pending bytes and the chunk ends on a page boundary
  // (all of it for a stream's last chunk) and keeps the rest. The pending
  // bytes go in front of the chunk, so the write starts on a page boundary in
  // memory as well. False when the write failed.
  bool put(const Chunk& c) {
    unsigned char* start = c.out() - pending_size_;
    std::memcpy(start, pending_, pending_size_);
    const std::size_t total = pending_size_ + c.n;
    const std::size_t whole = c.last ? total : total - total % page;
    const bool ok = whole == 0 || sink_->write(start, whole);
    pending_size_ = total - whole;
    std::memcpy(pending_, start + whole, pending_size_);
    return ok;
  }

  // The end of a stream whose last chunk was a full one.
  bool flush() {
    const bool ok = pending_size_ == 0 || sink_->write(pending_, pending_size_);
    pending_size_ = 0;
    return ok;
  }

 private:
  ByteSink* sink_ = nullptr;
  unsigned char pending_[page];
  std::size_t pending_size_ = 0;
};

}  // namespace

// The state of the pipeline, grouped by who may touch it.
struct ChunkPipeline::Shared {
  Shared(std::size_t chunk_bytes, const ChunkConversion& c) : chunk(chunk_bytes), conversion(c) {}
  ~Shared() {
    zero_contents(caller_scratch);
    for (auto& s : worker_scratch) zero_contents(s);
  }

  // Fixed for the pipeline's life: any thread reads them.
  const std::size_t chunk;
  const ChunkConversion& conversion;
  // The calling thread's alone.
  std::size_t slots_made = 0;  // chunks[0..slots_made) have buffers
  std::vector<unsigned char> caller_scratch;
  // Worker i's alone once it runs; made by the calling thread before.
  std::vector<unsigned char> worker_scratch[worker_limit];
  // Each slot's chunk, owned as its state in `board` says.
  Chunk chunks[slot_limit];
  PageAlignedWriter page_writer;
  Guarded<Board> board;

  // Every thread of the last stream has ended; a stream that stopped early
  // may have left chunks behind in any state.
  void begin(ByteSink& out) {
    page_writer.begin(out);
    auto b = board.hold();
    for (SlotState& s : b->state)
      if (s != SlotState::absent) s = SlotState::free;
    b->stop = b->write_failed = b->input_done = false;
    b->chunks_total = b->next_write = b->written = 0;
    b->write_seconds = 0;
    b->writes_timed = 0;
  }

  bool add_slot(std::size_t i) {
    Chunk& c = chunks[i];
    try {
      c.input = ChunkBuffer(chunk + page);
      c.output = ChunkBuffer(chunk + page);
    } catch (const std::bad_alloc&) {
      c.input = ChunkBuffer();
      c.output = ChunkBuffer();
      return false;
    }
    board.hold()->state[i] = SlotState::free;
    return true;
  }

  // The calling thread's: a free slot, or no_slot once the pipeline stops.
  std::size_t acquire() {
    auto b = board.hold();
    std::size_t i = no_slot;
    b.wait([&] { return b->stop || (i = b->find(SlotState::free)) != no_slot; });
    if (b->stop) return no_slot;
    b->state[i] = SlotState::filling;
    return i;
  }

  void set_state(std::size_t i, SlotState state) {
    auto b = board.hold();
    b->state[i] = state;
    b.notify_all();
  }

  // Gives the slot's chunk, the stream's `seq`th, to the next thread.
  void hand_on(std::size_t i, SlotState state, std::uint64_t seq) {
    auto b = board.hold();
    b->seq[i] = seq;
    b->state[i] = state;
    b.notify_all();
  }

  void stop_all() {
    auto b = board.hold();
    b->stop = true;
    b.notify_all();
  }

  void fail_write() {
    auto b = board.hold();
    b->write_failed = b->stop = true;
    b.notify_all();
  }

  bool write_failed() { return board.hold()->write_failed; }

  void end_input(std::uint64_t chunks) {
    auto b = board.hold();
    b->input_done = true;
    b->chunks_total = chunks;
    b.notify_all();
  }

  void write_loop() {
    for (;;) {
      std::size_t i = no_slot;
      std::uint64_t seq = 0;
      {
        auto b = board.hold();
        b.wait([&] {
          return b->stop || (i = b->next_to_write()) != no_slot ||
                 (b->input_done && b->next_write == b->chunks_total);
        });
        if (b->stop) return;
        if (i == no_slot) break;  // every chunk written
        b->state[i] = SlotState::writing;
        seq = b->seq[i];
      }
      const auto started = Clock::now();
      const bool ok = page_writer.put(chunks[i]);
      const double took = seconds_since(started);
      const std::size_t n = chunks[i].n;
      auto b = board.hold();
      if (seq >= timed_from) {
        b->write_seconds += took;
        ++b->writes_timed;
      }
      b->written += n;
      ++b->next_write;
      b->state[i] = SlotState::free;
      if (!ok) b->write_failed = b->stop = true;
      b.notify_all();
    }
    if (!page_writer.flush()) fail_write();
  }

  void work_loop(unsigned char* own_scratch) {
    for (;;) {
      std::size_t i = no_slot;
      {
        auto b = board.hold();
        b.wait(
            [&] { return b->stop || (i = b->find(SlotState::read)) != no_slot || b->input_done; });
        if (b->stop || i == no_slot) return;
        b->state[i] = SlotState::converting;
      }
      const Chunk& c = chunks[i];
      conversion.convert(c.in(), c.out(), c.n, own_scratch);
      set_state(i, SlotState::converted);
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
      if (!s.add_slot(slots_made)) return;
      ++slots_made;
    }
    std::vector<unsigned char>& own = s.worker_scratch[crew.size()];
    try {
      own.assign(s.conversion.scratch_size(), 0);
      crew.emplace_back(&ChunkPipeline::Shared::work_loop, &s, own.data());
    } catch (const std::exception&) {
      return;
    }
  }
  if (slots_made < 3 + crew.size() && s.add_slot(slots_made)) ++slots_made;
}

}  // namespace

ChunkPipeline::ChunkPipeline(std::size_t chunk, const ChunkConversion& conversion)
    : shared_(std::make_unique<Shared>(chunk, conversion)) {
  Shared& s = *shared_;
  s.caller_scratch.assign(conversion.scratch_size(), 0);
  for (; s.slots_made < 2; ++s.slots_made)
    if (!s.add_slot(s.slots_made)) throw std::bad_alloc();
}

ChunkPipeline::~ChunkPipeline() = default;

namespace {

// One stream through the pipeline, as seen from the calling thread.
class StreamRun {
 public:
  StreamRun(ChunkPipeline::Shared& s, const ProgressCallback& progress, int workers)
      : s_(s),
        progress_(progress),
        decided_(workers != automatic_workers),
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
    // Every other thread has ended: the output is this thread's again.
    // Without a writer thread, this thread did every write.
    bool write_failed = threaded_ ? s_.write_failed() : failed_in_line_;
    if (!threaded_ && ended_ && !write_failed && !s_.page_writer.flush()) write_failed = true;
    result_.ok = ended_ && !read_failed_ && !write_failed;
    if (result_.ok) report(result_.bytes_read);
    return result_;
  }

 private:
  // Reads one chunk and converts it or hands it on; false at the end of the
  // input or when the pipeline stopped.
  bool step(ByteSource& in) {
    const std::size_t i = s_.acquire();
    if (i == no_slot) return false;
    Chunk* slot = &s_.chunks[i];
    slot->offset = offset_;
    // Only chunks that are timed read the clock: a run over many small files
    // has one untimed chunk a stream.
    const bool timed = seq_ >= timed_from;
    const auto read_started = timed ? Clock::now() : Clock::time_point();
    const std::ptrdiff_t got = read_fully(in, slot->in(), s_.chunk);
    if (got <= 0) {
      s_.set_state(i, SlotState::free);
      if (got < 0) {
        read_failed_ = true;
        s_.stop_all();
      }
      ended_ = got == 0;
      return false;
    }
    const auto n = static_cast<std::size_t>(got);
    result_.bytes_read += n;
    slot->n = n;
    const std::uint64_t seq = seq_++;
    const bool last = slot->last = n < s_.chunk;
    slot->input.mark_used(offset_ % page + n);
    slot->output.mark_used(offset_ % page + n);
    offset_ += n;
    if (timed) read_seconds_ += seconds_since(read_started);
    // An input of one chunk is converted and written in line: threads would
    // cost more than they save on the many small files of a run.
    if (!last) start_writer();
    if (!(crew_.empty() ? convert_here(i, seq, timed) : hand_to_workers(i, seq))) return false;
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
  bool convert_here(std::size_t i, std::uint64_t seq, bool timed) {
    const Chunk& slot = s_.chunks[i];
    const auto started = timed ? Clock::now() : Clock::time_point();
    s_.conversion.convert(slot.in(), slot.out(), slot.n, s_.caller_scratch.data());
    if (timed) convert_seconds_ += seconds_since(started);
    if (threaded_) {
      s_.hand_on(i, SlotState::converted, seq);
    } else {
      const bool ok = s_.page_writer.put(slot);
      s_.hand_on(i, SlotState::free, seq);
      if (!ok) {
        failed_in_line_ = true;
        return false;
      }
    }
    report(result_.bytes_read);
    return true;
  }

  bool hand_to_workers(std::size_t i, std::uint64_t seq) {
    s_.hand_on(i, SlotState::read, seq);
    const std::uint64_t written = s_.board.hold()->written;
    report(written);  // not under the lock: the callback may take its time
    return true;
  }

  void decide() {
    auto b = s_.board.hold();
    if (b->writes_timed == 0) return;  // the writer has not finished one yet
    const double chunks = static_cast<double>(seq_ - timed_from);
    wanted_ = workers_for(read_seconds_ / chunks, convert_seconds_ / chunks,
                          b->write_seconds / b->writes_timed, worker_limit_here(s_.chunk));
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
  bool failed_in_line_ = false;  // a write of this thread's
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
