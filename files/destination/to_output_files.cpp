#include "files/destination/to_output_files.h"

#include <new>
#include <utility>
#include <variant>

#include "platform/descriptor.h"
#include "platform/interrupts.h"

namespace files {

ToOutputFiles::ToOutputFiles(const JobModes& modes, cipher::Converter& converter, Console& console)
    : modes_(modes), converter_(converter), console_(console) {
  if (!modes.fate.inputs_stay()) record_.emplace();
}

Turn ToOutputFiles::listed(bool complete, std::span<const FileList* const> lists) {
  if (!complete || console_.failed()) return Turn::end_run;
  std::size_t files = 0;
  for (const FileList* list : lists) files += list->size();
  // Room for what each entry leaves, made before the first file: without it
  // the run could not tell its own outputs and names, and goes no further.
  // (A run without standard input has one list.)
  if (record_ && !lists.empty()) {
    try {
      record_->prepare_for(*lists.front());
    } catch (const std::bad_alloc&) {
      console_.out_of_memory();
      return Turn::end_run;
    }
  }
  // The batches are sized by the descriptors left once the list is made.
  queue_.emplace(modes_, converter_, console_, batch_capacity(platform::descriptors_left()), files,
                 [this](const FileEntry& entry, const JobTraces& traces) {
                   if (!record_) return;
                   // Without memory to record it, a later listing of the
                   // file is not passed over (as when any step of a file
                   // runs short of memory).
                   try {
                     record_->add(entry.index, traces);
                   } catch (const std::bad_alloc&) {
                   }
                 });
  // The descriptors a batch may hold, while the run has one thread (a table
  // grown later waits for the kernel: 10 to 25 ms a time over 1,000 files in
  // 100 folders, bench/tree_speed.sh).
  platform::make_room_for_descriptors(descriptors_for_batch(files));
  return Turn::go_on;
}

EntryOpening ToOutputFiles::opening() const {
  // A run that wipes, deletes or replaces its inputs opens each at its turn:
  // what it does to one may be what a later entry finds.
  if (record_) return {WillGoAway::yes, &*record_, false};
  return {WillGoAway::no, nullptr, true};
}

void ToOutputFiles::work_in(const std::shared_ptr<ListedDirectory>& dir) {
  // A file of `dir` is met as a file converted on its own would meet it: the
  // names that pending outputs will take there are given first, before any
  // of its files is opened or read ahead.
  if (queue_->names_in(dir->id)) queue_->commit();
  queue_->work_in(dir);
}

void ToOutputFiles::before_turn(const FileEntry& entry) {
  // A name a pending file will leave changed: its commit comes first.
  if (record_ && queue_->holds(entry.directory->id, entry.name)) queue_->commit();
}

Turn ToOutputFiles::take(const FileEntry& entry, EntryAtTurn at_turn) {
  if (OpenedInput* opened = std::get_if<OpenedInput>(&at_turn)) {
    queue_->add(entry, std::move(*opened));
    return unless_report_lost();
  }
  if (std::holds_alternative<PassedOver>(at_turn)) return unless_report_lost();
  // Whatever the run prints itself follows the lines of the files pending
  // before it.
  queue_->commit();
  // A device or FIFO listed is reported and passed over, as the program
  // always has: the run's exit code speaks of the run, not of each file.
  if (std::holds_alternative<WrongType>(at_turn)) {
    console_.wrong_file_type(entry.path);
    return unless_report_lost();
  }
  // A file that vanished before its turn (or whose folder did) ends the run
  // with exit code 1, as it always has: the list no longer tells what is
  // there, and scripts rely on nothing after it being touched.
  console_.cannot_read_attributes(entry.path);
  return Turn::end_run;
}

Turn ToOutputFiles::cut_short() {
  // The file's incomplete output is removed, its open line ends in
  // " - ERROR" and the run goes on with the next file.
  platform::remove_partial_output();
  console_.error_if_line_open();
  return unless_report_lost();
}

int ToOutputFiles::finish(Turn last) {
  if (!queue_) return 1;
  queue_->commit();
  console_.flush();
  return last == Turn::end_run || console_.failed() ? 1 : 0;
}

}  // namespace files
