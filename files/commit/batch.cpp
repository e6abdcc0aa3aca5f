#include "files/commit/batch.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "files/job/convert_pending.h"
#include "files/job/pending_file.h"
#include "platform/descriptor.h"
#include "platform/interrupts.h"

namespace files {

namespace {

// Larger batches share a sync among more files, but each file waits longer
// for its lines, and the dirty pages a sync must write grow with them.
constexpr std::size_t most_files = 4096;
constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;
// Pending bytes that start a writeback ahead of the commit.
constexpr std::uint64_t writeback_every = std::uint64_t{8} << 20;
// Held back for the run's own steps: the directories it lists and opens, the
// read-ahead thread's input, the early writeback's folder, the report.
constexpr std::size_t run_reserve = 32;
// An input, an output, and at most a directory and its "Cod" per file.
constexpr std::size_t descriptors_per_file = 4;
// Below this capacity two half batches share too little: commits stay in
// place.
constexpr std::size_t least_for_behind = 64;

}  // namespace

std::size_t batch_capacity(std::size_t descriptors) {
  if (descriptors <= run_reserve) return 1;
  return std::clamp<std::size_t>((descriptors - run_reserve) / descriptors_per_file, 1, most_files);
}

std::size_t descriptors_for_batch(std::size_t files) {
  return std::min(files, most_files) * descriptors_per_file + run_reserve;
}

Batch::Batch(const JobOptions& options, cipher::Converter& converter, Console& console,
             std::size_t capacity, Done done)
    : options_(options),
      converter_(converter),
      console_(console),
      capacity_(std::clamp<std::size_t>(capacity, 1, most_files)),
      limit_(capacity_),
      may_commit_behind_(!options.input_goes_away() && capacity_ >= least_for_behind),
      done_(std::move(done)),
      // Two names a file: its input's and its output's in "Cod".
      pending_names_(2 * (may_commit_behind_ ? capacity_ / 2 : capacity_)),
      behind_names_(may_commit_behind_ ? 2 * (capacity_ / 2) : 0) {
  if (may_commit_behind_) limit_ = capacity_ / 2;
  // Reserved now, so that adding a file or committing never allocates here.
  pending_.reserve(capacity_);
  behind_.reserve(capacity_);
  output_folders_.reserve(capacity_);
  behind_output_folders_.reserve(capacity_);
  in_order_.resize(capacity_);
  sync_room_.targets.resize(2 * capacity_);
}

Batch::~Batch() {
  if (committer_.joinable()) committer_.join();
  behind_hold_.reset();
}

bool Batch::holds(const platform::FileId& dir, const std::string& name) const {
  return pending_names_.contains(dir, name);
}

bool Batch::names_in(const platform::FileId& dir) const {
  return std::ranges::find(output_folders_, dir) != output_folders_.end() ||
         std::ranges::find(behind_output_folders_, dir) != behind_output_folders_.end();
}

void Batch::work_in(std::shared_ptr<ListedDirectory> dir) {
  if (current_ == dir) return;
  std::erase(retired_, dir);
  std::erase(behind_retired_, dir);
  std::shared_ptr<ListedDirectory> before = std::exchange(current_, std::move(dir));
  if (!before) return;
  if (!pending_.empty())
    retired_.push_back(std::move(before));
  else if (committer_.joinable())
    behind_retired_.push_back(std::move(before));
  else
    put_aside(*before);
}

namespace {

// The input at its first byte again, for another conversion: one read ahead
// is replayed from memory.
bool at_start_again(OpenedInput& opened) {
  LockedInput* const in = std::get_if<LockedInput>(&opened);
  if (!in) return false;
  if (in->contents) return true;
  const std::error_code failed = platform::seek_to_start(in->fd);
  return !failed;
}

}  // namespace

std::unique_ptr<PendingFile> Batch::convert(const FileEntry& entry, OpenedInput& opened,
                                            bool alone) {
  auto p = std::make_unique<PendingFile>(entry, console_);
  p->alone = alone;
  try {
    convert_pending(*p, opened, options_, converter_, console_, [&] { commit(); });
  } catch (const std::bad_alloc&) {
    if (p->alone) throw;
    p->console->error_if_line_open();
  } catch (const std::system_error&) {
    if (p->alone) throw;
    p->console->error_if_line_open();
  }
  return p;
}

void Batch::add(const FileEntry& entry, OpenedInput opened) {
  // The lines of a commit finished behind go out as soon as it is seen.
  if (behind_done_.load(std::memory_order_acquire)) finish_behind();
  const LockedInput* in = std::get_if<LockedInput>(&opened);
  // A batch that would hold too many bytes' worth of dirty pages is
  // committed before this file joins it.
  if (in && !pending_.empty() && pending_bytes_ + in->before.size > most_bytes) commit_full();
  // The first file goes on its own: a report that cannot be written then
  // stops the run before a second file is touched.
  const bool first = !first_done_;
  first_done_ = true;
  const std::uint64_t size = in ? in->before.size : 0;
  // An input with other names may be listed again under one of them: it is
  // committed (its lock released, its conversion recorded) before another
  // input is opened.
  const bool other_names = in && in->before.links > 1;
  std::unique_ptr<PendingFile> p = convert(entry, opened, capacity_ == 1 || first);
  // A file that found no room while others waited for their commit is tried
  // once more on its own, after that commit: with /m and /o their inputs are
  // gone then, and the file needs no more room than it would alone.
  if (p->out_of_space && !p->alone && (!pending_.empty() || committer_.joinable()) &&
      at_start_again(opened)) {
    p.reset();
    commit();
    p = convert(entry, opened, true);
  }
  pending_bytes_ += size;
  // The pending outputs' bytes start for the disk while the next files
  // convert.
  bytes_since_writeback_ += size;
  if (p->converted && !p->alone && bytes_since_writeback_ >= writeback_every) {
    writeback_.request(*p->out.folder());
    bytes_since_writeback_ = 0;
  }
  const bool alone = p->alone;
  pending_names_.add(entry.directory->id, entry.name);
  if (const platform::Directory* folder = p->out.folder();
      folder && *folder && !(folder->id() == entry.directory->id)) {
    pending_names_.add(folder->id(), entry.name);
    // The files come folder after folder: one entry for each stretch.
    if (output_folders_.empty() || !(output_folders_.back() == folder->id()))
      output_folders_.push_back(folder->id());
  }
  pending_.push_back(std::move(p));
  if (alone || other_names)
    commit();
  else if (pending_.size() >= limit_)
    commit_full();
}

void Batch::commit_full() {
  if (may_commit_behind_)
    commit_behind();
  else
    commit();
}

void Batch::commit_behind() {
  finish_behind();
  // Only outputs without a name: the interrupt's cleanup then concerns no
  // file of the batch, and the run's thread may meanwhile register its own.
  // (Where every output has a temporary name, commits stay in place.)
  for (const auto& p : pending_)
    if (p->alone || p->out.has_name()) return commit();
  behind_hold_.emplace();
  behind_done_.store(false, std::memory_order_relaxed);
  std::swap(pending_, behind_);
  std::swap(pending_names_, behind_names_);
  std::swap(output_folders_, behind_output_folders_);
  std::swap(retired_, behind_retired_);
  try {
    committer_ = std::thread(&Batch::run_behind, this);
  } catch (const std::system_error&) {
    return commit_here_after_all();
  } catch (const std::bad_alloc&) {
    return commit_here_after_all();
  }
  pending_bytes_ = 0;
}

void Batch::commit_here_after_all() {
  // Without a thread, in place.
  std::swap(pending_, behind_);
  std::swap(pending_names_, behind_names_);
  std::swap(output_folders_, behind_output_folders_);
  std::swap(retired_, behind_retired_);
  behind_hold_.reset();
  commit();
}

void Batch::commit_files(const std::vector<std::unique_ptr<PendingFile>>& batch,
                         std::optional<platform::HoldInterrupts>& hold) {
  PendingFile** const files = in_order_.data();
  const std::size_t n = batch.size();
  for (std::size_t i = 0; i < n; ++i) files[i] = batch[i].get();
  try {
    commit_pending(std::span<PendingFile* const>(files, n), options_, sync_room_, hold);
  } catch (const std::bad_alloc&) {
    // Each file is in a promised state at every step; its line says where
    // it was cut short.
    for (std::size_t i = 0; i < n; ++i) files[i]->console->error_if_line_open();
  }
}

void Batch::report_committed(std::vector<std::unique_ptr<PendingFile>>& batch,
                             std::vector<std::shared_ptr<ListedDirectory>>& retired,
                             std::optional<platform::HoldInterrupts>& hold) {
  // A file that went on its own has printed its lines already.
  for (const auto& p : batch)
    if (p->console != &console_) console_.write(p->lines);
  console_.flush();
  hold.reset();
  for (const auto& p : batch) done_(p->entry, p->traces);
  // Dropped before their folders are put aside: an output still the job's
  // own is removed through its folder's handle.
  batch.clear();
  for (const auto& dir : retired) put_aside(*dir);
  retired.clear();
}

void Batch::run_behind() {
  // Inside the hold the run's thread began: this one holds nothing more.
  std::optional<platform::HoldInterrupts> hold;
  try {
    commit_files(behind_, hold);
  } catch (...) {
    behind_error_ = std::current_exception();
  }
  behind_done_.store(true, std::memory_order_release);
}

void Batch::finish_behind() {
  if (!committer_.joinable()) return;
  committer_.join();
  behind_done_.store(false, std::memory_order_relaxed);
  if (std::exception_ptr error = std::exchange(behind_error_, nullptr)) {
    behind_.clear();
    behind_names_.clear();
    behind_output_folders_.clear();
    behind_hold_.reset();
    for (const auto& dir : behind_retired_) put_aside(*dir);
    behind_retired_.clear();
    std::rethrow_exception(error);
  }
  report_committed(behind_, behind_retired_, behind_hold_);
  behind_names_.clear();
  behind_output_folders_.clear();
}

void Batch::commit() {
  finish_behind();
  if (pending_.empty()) return;
  // From the first name given until the last line is out, a signal is acted
  // on only at the end: every file is then in the state its lines tell.
  std::optional<platform::HoldInterrupts> hold;
  commit_files(pending_, hold);
  report_committed(pending_, retired_, hold);
  pending_names_.clear();
  output_folders_.clear();
  pending_bytes_ = 0;
}

}  // namespace files
