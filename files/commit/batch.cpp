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

Batch::Batch(const JobModes& modes, cipher::Converter& converter, Console& console,
             std::size_t capacity, Done done)
    : modes_(modes),
      converter_(converter),
      console_(console),
      policy_(capacity, modes.fate.inputs_stay()),
      done_(std::move(done)),
      // Two names a file: its input's and its output's in "Cod".
      pending_names_(2 * policy_.files_per_commit()),
      behind_names_(policy_.may_commit_behind() ? 2 * policy_.files_per_commit() : 0) {
  const std::size_t capacity_ = policy_.capacity();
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

Waiting Batch::waiting() const { return {pending_.size(), pending_bytes_, committer_.joinable()}; }

Batch::Converted Batch::convert(const FileEntry& entry, OpenedInput& opened, FileFacts& facts) {
  Converted c{std::make_unique<PendingFile>(entry, console_), false};
  PendingFile& p = *c.file;
  p.alone = policy_.goes_alone(facts);
  try {
    // A file that goes on its own prints at once: the files before it first.
    if (p.alone) {
      commit();
      p.console = &console_;
    }
    const OutputMade made = make_output(p, opened, modes_);
    if (made == OutputMade::outlives_process) {
      facts.output_outlives_process = true;
      if (!p.alone) commit();
      p.alone = policy_.goes_alone(facts);
    }
    if (made == OutputMade::unnamed || made == OutputMade::outlives_process)
      c.out_of_room = produce_output(p, opened, modes_, converter_) == Produced::no_room;
    else
      c.out_of_room = made == OutputMade::no_room;
  } catch (const std::bad_alloc&) {
    if (p.alone) throw;
    p.console->error_if_line_open();
  } catch (const std::system_error&) {
    if (p.alone) throw;
    p.console->error_if_line_open();
  }
  return c;
}

void Batch::add(const FileEntry& entry, OpenedInput opened) {
  // The lines of a commit finished behind go out as soon as it is seen.
  if (behind_done_.load(std::memory_order_acquire)) finish_behind();
  const LockedInput* in = std::get_if<LockedInput>(&opened);
  FileFacts facts{.first = !first_done_,
                  .has_input = in != nullptr,
                  .size = in ? in->before.size : 0,
                  .takes_long = in && takes_long(in->before.size),
                  .links = in ? in->before.links : 0};
  if (policy_.full_before(facts, waiting())) commit_full();
  first_done_ = true;
  Converted c = convert(entry, opened, facts);
  if (policy_.tries_again_alone(facts, c.out_of_room, waiting()) && at_start_again(opened)) {
    c.file.reset();
    commit();
    facts.tried_again = true;
    c = convert(entry, opened, facts);
  }
  std::unique_ptr<PendingFile> p = std::move(c.file);
  pending_bytes_ += facts.size;
  // The pending outputs' bytes start for the disk while the next files
  // convert.
  bytes_since_writeback_ += facts.size;
  if (policy_.writes_back(facts, p->converted, bytes_since_writeback_)) {
    writeback_.request(*p->out.folder());
    bytes_since_writeback_ = 0;
  }
  pending_names_.add(entry.directory->id, entry.name);
  if (const platform::Directory* folder = p->out.folder();
      folder && *folder && !(folder->id() == entry.directory->id)) {
    pending_names_.add(folder->id(), entry.name);
    // The files come folder after folder: one entry for each stretch.
    if (output_folders_.empty() || !(output_folders_.back() == folder->id()))
      output_folders_.push_back(folder->id());
  }
  pending_.push_back(std::move(p));
  switch (policy_.after_joining(facts, waiting())) {
    case CommitNow::no: break;
    case CommitNow::here: commit(); break;
    case CommitNow::full: commit_full(); break;
  }
}

void Batch::commit_full() {
  if (policy_.may_commit_behind())
    commit_behind();
  else
    commit();
}

void Batch::commit_behind() {
  finish_behind();
  // Only outputs without a name: the interrupt's cleanup then concerns no
  // file of the batch, and the run's thread may meanwhile register its own.
  // (Where every output has a temporary name, commits stay in place.)
  bool all_unnamed = true;
  for (const auto& p : pending_) all_unnamed = all_unnamed && !p->alone && !p->out.has_name();
  if (!policy_.commits_behind(all_unnamed)) return commit();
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
    commit_pending(std::span<PendingFile* const>(files, n), modes_, sync_room_, hold);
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
