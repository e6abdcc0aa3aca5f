// The names a batch's pending files will change: each input's own, and the
// name in "Cod" its output will take. Whether a listed name is one of them is
// answered in constant time, whatever the batch holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_status.h"

namespace files {

class PendingNames {
 public:
  // Room for `most` names, allocated now: adding one never allocates.
  explicit PendingNames(std::size_t most);

  // `name` in the directory `dir`; `name` must outlive its place here (until
  // clear()). Past the room it was made with, every question is answered
  // yes: a commit too many is only slower, a pending name missed would be
  // wrong.
  void add(const platform::FileId& dir, const std::string& name);
  bool contains(const platform::FileId& dir, const std::string& name) const;
  void clear();
  bool empty() const { return count_ == 0; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const std::string* name = nullptr;  // nullptr: free
    platform::FileId dir;
  };
  static std::uint64_t hash_of(const platform::FileId& dir, const std::string& name);

  std::vector<Slot> slots_;  // a power of two, at least twice the room
  std::size_t room_;
  std::size_t count_ = 0;
  bool overflowed_ = false;
};

}  // namespace files
