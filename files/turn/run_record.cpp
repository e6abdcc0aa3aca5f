#include "files/turn/run_record.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <string_view>

namespace files {

namespace {

constexpr std::uint64_t empty = 0;

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Slots for `count` values at most three quarters full.
std::size_t slots_for(std::size_t count) { return count + count / 3 + 1; }

// Where `key` is in `slots` (a slot equal to it by `same`), or the empty slot
// where it would go. `slots` has an empty slot.
template <class Slots, class Same>
std::size_t probe(const Slots& slots, std::uint64_t hash, Same same) {
  const std::size_t size = slots.size();
  for (std::size_t i = static_cast<std::size_t>(hash % size);; i = i + 1 == size ? 0 : i + 1)
    if (slots[i] == empty || same(slots[i])) return i;
}

}  // namespace

void RunRecord::prepare_for(const FileList& list) {
  const std::size_t n = list.size();
  if (n >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::vector<std::uint64_t> taken((n + 63) / 64, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed_before;
  {
    // Each name in its folder, by its first entry + 1; made for this and
    // dropped, so that the run holds one bit a name.
    std::vector<std::uint32_t> first(slots_for(n), 0);
    const auto hash_of = [&](std::size_t i) {
      const platform::FileId& dir = list.directory(i)->id;
      return mixed(std::hash<std::string_view>{}(list.name(i)) ^
                   mixed(dir.inode * 0x9E3779B97F4A7C15ull ^ dir.device));
    };
    for (std::size_t i = 0; i < n; ++i) {
      const platform::FileId& dir = list.directory(i)->id;
      const std::string_view name = list.name(i);
      const std::size_t at = probe(first, hash_of(i), [&](std::uint32_t f) {
        return list.directory(f - 1)->id == dir && list.name(f - 1) == name;
      });
      if (first[at] == 0)
        first[at] = static_cast<std::uint32_t>(i + 1);
      else
        listed_before.emplace_back(static_cast<std::uint32_t>(i), first[at] - 1);
    }
  }
  listed_before.shrink_to_fit();
  taken_.swap(taken);
  listed_before_.swap(listed_before);
  entries_ = n;
}

std::size_t RunRecord::first_listing(std::size_t entry) const {
  const auto it = std::lower_bound(
      listed_before_.begin(), listed_before_.end(), entry,
      [](const std::pair<std::uint32_t, std::uint32_t>& p, std::size_t e) { return p.first < e; });
  return it != listed_before_.end() && it->first == entry ? it->second : entry;
}

bool RunRecord::took_name(std::size_t entry) const {
  if (entry >= entries_ || listed_before_.empty()) return false;
  // Only an entry listed before it can have taken its name.
  const std::size_t first = first_listing(entry);
  return first != entry && (taken_[first / 64] >> (first % 64) & 1) != 0;
}

namespace {

// `v` (not 0) in `table`.
template <class Value>
bool holds(const std::vector<Value>& table, Value v) {
  if (table.empty()) return false;
  return table[probe(table, mixed(v), [&](Value s) { return s == v; })] == v;
}

// Adds `v` (not 0) to `table`, which holds `count` values: made `first_size`
// long when empty, doubled before it is more than three quarters full.
template <class Value>
void insert(std::vector<Value>& table, std::size_t& count, Value v, std::size_t first_size) {
  if (table.empty()) table.assign(first_size, 0);
  std::size_t i = probe(table, mixed(v), [&](Value s) { return s == v; });
  if (table[i] == v) return;
  if (4 * (count + 1) > 3 * table.size()) {
    std::vector<Value> bigger(2 * table.size(), 0);
    for (const Value s : table)
      if (s != 0) bigger[probe(bigger, mixed(s), [](Value) { return false; })] = s;
    table.swap(bigger);
    i = probe(table, mixed(v), [&](Value s) { return s == v; });
  }
  table[i] = v;
  ++count;
}

// Where `inode` is among the numbers near `base` (within 2^31 of it), 1 to
// 2^32 - 1; 0 for a number further away.
std::uint32_t near_offset(std::uint64_t inode, std::uint64_t base) {
  const std::uint64_t shifted = inode - base + (std::uint64_t{1} << 31);
  return shifted < (std::uint64_t{1} << 32) ? static_cast<std::uint32_t>(shifted) : 0;
}

}  // namespace

bool RunRecord::made(const platform::FileId& file) const {
  for (const Device& d : devices_) {
    if (d.device != file.device) continue;
    if (const std::uint32_t near = near_offset(file.inode, d.base)) return holds(d.near, near);
    if (file.inode == std::numeric_limits<std::uint64_t>::max()) return d.has_last_number;
    return holds(d.far, file.inode + 1);
  }
  return false;
}

void RunRecord::add_output(const platform::FileId& file) {
  auto d = std::find_if(devices_.begin(), devices_.end(),
                        [&](const Device& x) { return x.device == file.device; });
  const bool first_device = devices_.empty();
  if (d == devices_.end()) {
    // Numbers near the device's first output take 4 bytes. The first
    // device's table has room for every entry's output, so that it never
    // grows (two copies at once); any other starts small.
    devices_.push_back({file.device, file.inode, {}, 0, {}, 0, false});
    d = devices_.end() - 1;
  }
  if (const std::uint32_t near = near_offset(file.inode, d->base)) {
    insert(d->near, d->near_count, near,
           first_device ? std::max<std::size_t>(64, slots_for(entries_)) : 64);
  } else if (file.inode == std::numeric_limits<std::uint64_t>::max()) {
    d->has_last_number = true;
  } else {
    insert(d->far, d->far_count, file.inode + 1, 64);
  }
}

void RunRecord::add(std::size_t entry, const JobTraces& traces) {
  if (entry < entries_ && traces.input_name_taken) {
    const std::size_t first = first_listing(entry);
    taken_[first / 64] |= std::uint64_t{1} << (first % 64);
  }
  if (traces.named_output) add_output(*traces.named_output);
}

}  // namespace files
