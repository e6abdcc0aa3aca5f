#include "files/commit/commit.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "files/list/listed_directory.h"
#include "files/list/output_folder.h"

namespace files {

CommitRoom::CommitRoom(std::size_t most_files) : in_order(most_files) {
  sync.targets.resize(2 * most_files);
}

Commit::Commit(std::size_t most_files) : names_(2 * most_files) {
  files_.reserve(most_files);
  output_folders_.reserve(most_files);
}

void Commit::add(std::unique_ptr<PendingFile> p, std::uint64_t bytes) {
  bytes_ += bytes;
  if (p->alone || p->out.has_name()) all_unnamed_ = false;
  const FileEntry& entry = p->entry;
  names_.add(entry.directory->id, entry.name);
  if (const platform::Directory* folder = p->out.folder();
      folder && *folder && !(folder->id() == entry.directory->id)) {
    names_.add(folder->id(), entry.name);
    // The files come folder after folder: one entry for each stretch.
    if (output_folders_.empty() || !(output_folders_.back() == folder->id()))
      output_folders_.push_back(folder->id());
  }
  files_.push_back(std::move(p));
}

bool Commit::holds(const platform::FileId& dir, const std::string& name) const {
  return names_.contains(dir, name);
}

bool Commit::names_in(const platform::FileId& dir) const {
  return std::ranges::find(output_folders_, dir) != output_folders_.end();
}

void Commit::retire(std::shared_ptr<ListedDirectory> dir) { retired_.push_back(std::move(dir)); }

void Commit::keep(const std::shared_ptr<ListedDirectory>& dir) { std::erase(retired_, dir); }

void Commit::begin() {
  for (const auto& p : files_) {
    const OutputFolder& cod = p->entry.directory->output_folder;
    p->cod = {.made_by_run = cod.made_by_run(), .name_unsynced = cod.unsynced()};
  }
}

void Commit::run(const JobModes& modes, CommitRoom& room,
                 std::optional<platform::HoldInterrupts>& hold) const {
  PendingFile** const files = room.in_order.data();
  const std::size_t n = files_.size();
  for (std::size_t i = 0; i < n; ++i) files[i] = files_[i].get();
  try {
    commit_pending(std::span<PendingFile* const>(files, n), modes, room.sync, hold);
  } catch (const std::bad_alloc&) {
    // Each file is in a promised state at every step; its line says where
    // it was cut short.
    for (std::size_t i = 0; i < n; ++i) files[i]->console->error_if_line_open();
  }
}

void Commit::learnt_of_folders() const {
  for (const auto& p : files_)
    if (p->cod.name_synced) p->entry.directory->output_folder.name_synced();
}

void Commit::report(Console& console, std::optional<platform::HoldInterrupts>& hold,
                    const CommitDone& done) {
  // A file that went on its own has printed its lines already.
  for (const auto& p : files_)
    if (p->console != &console) console.write(p->lines);
  console.flush();
  hold.reset();
  learnt_of_folders();
  for (const auto& p : files_) done(p->entry, p->traces);
  clear();
}

void Commit::take_wiped_inputs(std::vector<platform::Fd>& into) {
  for (const auto& p : files_)
    if (p->wiped == Wiped::all && p->in) into.push_back(std::move(p->in->fd));
}

void Commit::drop(std::optional<platform::HoldInterrupts>& hold) {
  learnt_of_folders();
  files_.clear();
  hold.reset();
  clear();
}

void Commit::clear() {
  // Dropped before their folders are put aside: an output still the job's
  // own is removed through its folder's handle.
  files_.clear();
  for (const auto& dir : retired_) put_aside(*dir);
  retired_.clear();
  names_.clear();
  output_folders_.clear();
  bytes_ = 0;
  all_unnamed_ = true;
}

}  // namespace files
