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
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/turn/job_traces.h"
#include "platform/file_status.h"

namespace files {

// Kept compact, since it grows with every file of the run: each name once
// in a pool (its folder as a number), found through a table of where it is;
// each output as its file number in a table of its device's. About 30 to 50
// bytes and the name's a file. Every answer is exact: a name or number is
// compared whole, never by its hash alone.
class RunRecord {
 public:
  // `name` in the directory `dir` was removed or replaced by this run.
  bool took_name(const platform::FileId& dir, const std::string& name) const;
  // The file `file` is an output of this run. Each keeps a name for the
  // whole run, so its number cannot go to another file meanwhile.
  bool made(const platform::FileId& file) const;
  // What the job for `name` in `dir` left behind. Throws std::bad_alloc when
  // memory runs out.
  void add(const platform::FileId& dir, const std::string& name, const JobTraces& traces);

 private:
  // Open addressing, at most three quarters full; 0 is an empty slot.
  using Slots = std::vector<std::uint64_t>;

  // The number of `dir`, or folders_.size() when no name was taken there.
  std::uint32_t folder_number(const platform::FileId& dir) const;
  std::uint64_t name_hash(std::uint32_t folder, std::string_view name) const;
  // The folder and name at `where` (a slot's value) in the pool.
  std::uint32_t folder_at(std::uint64_t where) const;
  std::string_view name_at(std::uint64_t where) const;
  void add_name(std::uint32_t folder, std::string_view name);
  void add_output(const platform::FileId& file);

  // The folders names were taken in, each with its number.
  struct FolderHash {
    std::size_t operator()(const platform::FileId& id) const {
      return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
  };
  std::unordered_map<platform::FileId, std::uint32_t, FolderHash> folders_;
  // Chunks never grown past what they reserved, each entry its folder's
  // number (4 bytes), its name's length (4 bytes), then the name.
  std::vector<std::string> pool_;
  Slots name_slots_;
  std::size_t names_ = 0;

  struct Device {
    std::uint64_t device;
    Slots slots;  // file number + 1
    std::size_t count = 0;
    bool has_last_number = false;  // the number that + 1 cannot hold
  };
  std::vector<Device> devices_;  // the devices outputs were made on: few
};

}  // namespace files
