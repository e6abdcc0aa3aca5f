#include "files/commit/commit_queue.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>
#include <variant>

#include "files/job/conversion.h"
#include "files/job/pending_file.h"
#include "files/list/listed_directory.h"
#include "platform/descriptor.h"

namespace files {

CommitQueue::CommitQueue(const JobModes& modes, cipher::Converter& converter, Console& console,
                         std::size_t capacity, std::size_t listed, CommitDone done)
    : modes_(modes),
      converter_(converter),
      console_(console),
      policy_(capacity, modes.fate.inputs_stay()),
      pending_(std::min(policy_.files_per_commit(), listed)),
      committer_(modes, policy_, listed, console, std::move(done)) {}

bool CommitQueue::holds(const platform::FileId& dir, const std::string& name) const {
  return pending_.holds(dir, name);
}

bool CommitQueue::names_in(const platform::FileId& dir) const {
  return pending_.names_in(dir) || committer_.names_in(dir);
}

void CommitQueue::work_in(std::shared_ptr<ListedDirectory> dir) {
  if (current_ == dir) return;
  pending_.keep(dir);
  committer_.keep(dir);
  std::shared_ptr<ListedDirectory> before = std::exchange(current_, std::move(dir));
  if (!before) return;
  if (!pending_.empty())
    pending_.retire(std::move(before));
  else if (committer_.behind())
    committer_.retire_after(std::move(before));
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

// Inputs still closing behind hold room on the file system as a commit behind
// does.
Waiting CommitQueue::waiting() const {
  return {pending_.size(), pending_.bytes(), committer_.behind() || committer_.closing()};
}

CommitQueue::Converted CommitQueue::convert(const FileEntry& entry, OpenedInput& opened,
                                            FileFacts& facts) {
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

void CommitQueue::add(const FileEntry& entry, OpenedInput opened) {
  // The lines of a commit finished behind go out as soon as it is seen.
  if (committer_.finished()) committer_.finish();
  // The descriptors of the inputs closing behind and of half a batch fit in
  // what a whole batch may hold.
  if (policy_.waits_for_closes(waiting())) committer_.wait_for_closes();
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
  // The pending outputs' bytes start for the disk while the next files
  // convert.
  bytes_since_writeback_ += facts.size;
  if (policy_.writes_back(facts, p->converted, bytes_since_writeback_)) {
    writeback_.request(*p->out.folder());
    bytes_since_writeback_ = 0;
  }
  pending_.add(std::move(p), facts.size);
  switch (policy_.after_joining(facts, waiting())) {
    case CommitNow::no: break;
    case CommitNow::here: commit(); break;
    case CommitNow::full: commit_full(); break;
  }
}

void CommitQueue::commit_full() {
  committer_.finish();
  if (policy_.commits_behind(pending_.all_unnamed()))
    committer_.commit_behind(pending_);
  else
    committer_.commit_here(pending_);
}

void CommitQueue::commit() { committer_.commit_here(pending_); }

}  // namespace files
