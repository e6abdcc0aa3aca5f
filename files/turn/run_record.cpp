#include "files/turn/run_record.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace files {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;
constexpr std::uint64_t empty = 0;

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Where `key` is in `slots` (a slot equal to it by `same`), or the empty slot
// where it would go. `slots` has a power-of-two size and an empty slot.
template <class Same>
std::size_t probe(const std::vector<std::uint64_t>& slots, std::uint64_t hash, Same same) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask)
    if (slots[i] == empty || same(slots[i])) return i;
}

// `slots` doubled (64 at first) with every value placed again by `hash_of`.
template <class HashOf>
void grow(std::vector<std::uint64_t>& slots, HashOf hash_of) {
  std::vector<std::uint64_t> bigger(std::max<std::size_t>(64, 2 * slots.size()), empty);
  for (const std::uint64_t v : slots)
    if (v != empty) bigger[probe(bigger, hash_of(v), [](std::uint64_t) { return false; })] = v;
  slots.swap(bigger);
}

}  // namespace

std::uint32_t RunRecord::folder_number(const platform::FileId& dir) const {
  const auto it = folders_.find(dir);
  return it == folders_.end() ? static_cast<std::uint32_t>(folders_.size()) : it->second;
}

std::uint64_t RunRecord::name_hash(std::uint32_t folder, std::string_view name) const {
  return mixed(std::hash<std::string_view>{}(name) ^ (std::uint64_t{folder} << 40));
}

std::uint32_t RunRecord::folder_at(std::uint64_t where) const {
  const std::string& chunk = pool_[(where - 1) >> 32];
  std::uint32_t folder;
  std::memcpy(&folder, chunk.data() + ((where - 1) & 0xffffffffu), sizeof folder);
  return folder;
}

std::string_view RunRecord::name_at(std::uint64_t where) const {
  const std::string& chunk = pool_[(where - 1) >> 32];
  const std::size_t at = (where - 1) & 0xffffffffu;
  std::uint32_t length;
  std::memcpy(&length, chunk.data() + at + 4, sizeof length);
  return std::string_view(chunk).substr(at + 8, length);
}

bool RunRecord::took_name(const platform::FileId& dir, const std::string& name) const {
  const std::uint32_t folder = folder_number(dir);
  if (folder == folders_.size() || name_slots_.empty()) return false;
  const std::size_t i = probe(name_slots_, name_hash(folder, name), [&](std::uint64_t v) {
    return folder_at(v) == folder && name_at(v) == name;
  });
  return name_slots_[i] != empty;
}

bool RunRecord::made(const platform::FileId& file) const {
  for (const Device& d : devices_) {
    if (d.device != file.device || d.slots.empty()) continue;
    if (file.inode == std::numeric_limits<std::uint64_t>::max()) return d.has_last_number;
    const std::uint64_t v = file.inode + 1;
    return d.slots[probe(d.slots, mixed(v), [&](std::uint64_t s) { return s == v; })] == v;
  }
  return false;
}

void RunRecord::add_name(std::uint32_t folder, std::string_view name) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max() - 8 ||
      pool_.size() >= std::numeric_limits<std::uint32_t>::max())
    throw std::bad_alloc();
  if (4 * (names_ + 1) > 3 * name_slots_.size())
    grow(name_slots_, [&](std::uint64_t v) { return name_hash(folder_at(v), name_at(v)); });
  const std::size_t need = 8 + name.size();
  if (pool_.empty() || pool_.back().capacity() - pool_.back().size() < need) {
    std::string chunk;
    chunk.reserve(std::max(chunk_size, need));
    pool_.push_back(std::move(chunk));
  }
  std::string& chunk = pool_.back();
  const std::uint64_t where = ((std::uint64_t{pool_.size() - 1} << 32) | chunk.size()) + 1;
  const auto length = static_cast<std::uint32_t>(name.size());
  chunk.append(reinterpret_cast<const char*>(&folder), sizeof folder);
  chunk.append(reinterpret_cast<const char*>(&length), sizeof length);
  chunk.append(name);
  name_slots_[probe(name_slots_, name_hash(folder, name), [](std::uint64_t) { return false; })] =
      where;
  ++names_;
}

void RunRecord::add_output(const platform::FileId& file) {
  auto d = std::find_if(devices_.begin(), devices_.end(),
                        [&](const Device& x) { return x.device == file.device; });
  if (d == devices_.end()) {
    // Whole before it is added: made() asks every device's slots.
    Device added{file.device, {}, 0, false};
    grow(added.slots, [](std::uint64_t v) { return mixed(v); });
    devices_.push_back(std::move(added));
    d = devices_.end() - 1;
  }
  if (file.inode == std::numeric_limits<std::uint64_t>::max()) {
    d->has_last_number = true;
    return;
  }
  const std::uint64_t v = file.inode + 1;
  std::size_t i = probe(d->slots, mixed(v), [&](std::uint64_t s) { return s == v; });
  if (d->slots[i] == v) return;
  if (4 * (d->count + 1) > 3 * d->slots.size()) {
    grow(d->slots, [](std::uint64_t s) { return mixed(s); });
    i = probe(d->slots, mixed(v), [&](std::uint64_t s) { return s == v; });
  }
  d->slots[i] = v;
  ++d->count;
}

void RunRecord::add(const platform::FileId& dir, const std::string& name, const JobTraces& traces) {
  if (traces.input_name_taken) {
    const std::uint32_t folder = folder_number(dir);
    if (folder == folders_.size()) {
      if (folders_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
      folders_.emplace(dir, folder);
    }
    if (!took_name(dir, name)) add_name(folder, name);
  }
  if (traces.named_output) add_output(*traces.named_output);
}

}  // namespace files
