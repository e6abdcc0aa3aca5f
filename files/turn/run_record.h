// What a run that removes or replaces its inputs (/m, /o) has done so far,
// for the entries still to come: the outputs it named and the names it took
// away. A later entry is passed over only when it is one of these: its own
// output (converted again, the run would take it for an input) or a name it
// removed or replaced already (another mask or spelling of the same folder).
// A removed file's number is never remembered: the system gives it to the
// next new file, and another name of an input (a hard link) still holds the
// plain text, which its own turn converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "files/list/file_list_entries.h"
#include "files/turn/job_traces.h"
#include "platform/file_status.h"

namespace files {

// Kept compact, since it speaks of every file of the run. Names are the
// list's: an entry is told by its place in the list, and a name taken is a
// bit of the entry that first listed that name in that folder (the folder
// told by its identity, so that two spellings of one folder are one). Each
// output is its file number in a table of its device's, made once for as
// many outputs as the list has entries: 4 bytes where it is within 2^31 of
// the device's first output's, as new files' numbers are. About 6 bytes a
// listed file, and 8 more for each entry that lists a name listed before
// it. Every answer is exact: a name or number is compared whole, never by
// its hash alone.
class RunRecord {
 public:
  // Makes room for what the entries of `list` may leave, each of them told
  // later by its place in it (FileEntry::index). Throws std::bad_alloc when
  // memory runs out.
  void prepare_for(const FileList& list);

  // The name of entry `entry`, in its folder, was removed or replaced by
  // this run (by an entry before it).
  bool took_name(std::size_t entry) const;
  // The file `file` is an output of this run. Each keeps a name for the
  // whole run, so its number cannot go to another file meanwhile.
  bool made(const platform::FileId& file) const;
  // What the job for entry `entry` left behind. Throws std::bad_alloc when
  // memory runs out (only where outputs are on more devices than one).
  void add(std::size_t entry, const JobTraces& traces);

 private:
  // The entry that first listed entry `entry`'s name in its folder.
  std::size_t first_listing(std::size_t entry) const;
  void add_output(const platform::FileId& file);

  // One bit an entry: its name was taken (set on the first entry of a name).
  std::vector<std::uint64_t> taken_;
  // For each entry whose name an entry before it listed already, by rising
  // entry: that first entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed_before_;
  std::size_t entries_ = 0;

  // Open addressing, at most three quarters full; 0 is an empty slot. A
  // device's numbers within 2^31 of its first output's (as file systems
  // give new files) take 4 bytes, any other 8.
  struct Device {
    std::uint64_t device;
    std::uint64_t base;               // the number of its first output
    std::vector<std::uint32_t> near;  // number - base + 2^31
    std::size_t near_count = 0;
    std::vector<std::uint64_t> far;  // file number + 1
    std::size_t far_count = 0;
    bool has_last_number = false;  // far, and + 1 cannot hold it
  };
  std::vector<Device> devices_;  // the devices outputs were made on: few
};

}  // namespace files
