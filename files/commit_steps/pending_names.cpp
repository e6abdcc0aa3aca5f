/*
 * A hash table with linear probing whose names leave only all together, in clear(), so that no gap
 * opens in a probe's path and a lookup may stop at the first free slot.
 */
#include "files/commit_steps/pending_names.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace files {

// Room for 4 asks for 10 slots and gets 16: a power of two, so that a mask wraps the index, and
// never full, so that each probe meets a free slot.
PendingNames::PendingNames(std::size_t most) : slots_(std::bit_ceil(2 * most + 2)), room_(most) {}

std::uint64_t PendingNames::hash_of(const platform::FileId& dir, const std::string& name) {
  std::uint64_t h = std::hash<std::string_view>{}(name);
  // Two directories share most names (a folder and its "Cod"): their
  // identities are mixed in, not just added.
  for (const std::uint64_t part : {dir.device, dir.inode}) {
    h ^= part + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
  }
  return h;
}

void PendingNames::add(const platform::FileId& dir, const std::string& name) {
  if (count_ == room_) {
    overflowed_ = true;
    return;
  }
  const std::uint64_t h = hash_of(dir, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    // No search for an equal name: one added twice takes two places of the room.
    if (!s.name) {
      s = Slot{h, &name, dir};
      ++count_;
      return;
    }
  }
}

bool PendingNames::contains(const platform::FileId& dir, const std::string& name) const {
  if (overflowed_) return true;
  const std::uint64_t h = hash_of(dir, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i].name; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.hash == h && s.dir == dir && *s.name == name) return true;
  }
  return false;
}

void PendingNames::clear() {
  if (count_ > 0 || overflowed_) std::fill(slots_.begin(), slots_.end(), Slot{});
  count_ = 0;
  overflowed_ = false;
}

}  // namespace files
