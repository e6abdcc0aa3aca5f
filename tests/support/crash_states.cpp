/*
 * Works out what a disk may hold when power fails after a given number of logged ops. The
 * constructor indexes the log by file and by sync; dimensions() splits the ops that matter to a
 * Focus into independent choices, leaving out what a sync had already settled; visit() turns
 * combinations of these into CrashStates. A CrashState keeps only the indices of the ops that
 * survived and answers questions by replaying them over the snapshot taken before the run. A Focus
 * must pass through prepare() before choices() or visit() can use it.
 */
#include "tests/support/crash_states.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace testing_support {

const char* model_name(Model m) { return m == Model::weak ? "weak" : "ext4 data=ordered"; }

namespace {

using Kind = FileOp::Kind;

// A negative new_size marks a write that leaves the size alone. One that changes it counts twice,
// as metadata for the size and as data for the bytes, and either part may survive without the
// other.
bool changes_size(const FileOp& op) {
  return op.kind == Kind::resize || (op.kind == Kind::write && op.new_size >= 0);
}

// Lays `s` over the older segments, which are cut around it. Painting 40 to 60 over one segment of
// 0 to 100 leaves 0 to 40, 40 to 60 and 60 to 100. The list stays sorted and free of overlaps.
void paint(std::vector<Segment>& segments, Segment s) {
  std::vector<Segment> out;
  for (const Segment& old : segments) {
    if (old.end <= s.begin || old.begin >= s.end) {
      out.push_back(old);
      continue;
    }
    if (old.begin < s.begin) out.push_back({old.begin, s.begin, old.source});
    if (old.end > s.end) out.push_back({s.end, old.end, old.source});
  }
  out.push_back(s);
  std::sort(out.begin(), out.end(),
            [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
  segments = std::move(out);
}

void clip(std::vector<Segment>& segments, std::uint64_t size) {
  std::erase_if(segments, [&](const Segment& s) { return s.begin >= size; });
  for (Segment& s : segments) s.end = std::min(s.end, size);
}

// A null set keeps every op. Otherwise the set must be sorted for the binary search.
bool kept(const std::vector<std::size_t>* set, std::size_t op) {
  return set == nullptr || std::binary_search(set->begin(), set->end(), op);
}

}  // namespace

CrashStates::CrashStates(const FileOpLog& log, Model model) : log_(log), model_(model) {
  std::map<std::string, std::vector<std::size_t>> folder_entries;
  std::map<Node, std::vector<std::size_t>> node_meta;
  for (std::size_t i = 0; i < log.ops.size(); ++i) {
    const FileOp& op = log.ops[i];
    if (op.kind == Kind::entries) {
      folder_entries[op.folder].push_back(i);
      for (const Assignment& a : op.assignments) {
        // Both the file that gains a name and the one that loses it count as changed, so a sync of
        // either commits the op.
        if (a.node != kNoNode) node_meta[a.node].push_back(i);
        if (a.before != kNoNode && a.before != a.node) node_meta[a.before].push_back(i);
      }
    }
    if (op.kind == Kind::write || op.kind == Kind::resize) file_ops_[op.node].push_back(i);
    if (changes_size(op)) node_meta[op.node].push_back(i);
    // The prefix of the journal an fsync commits: up to the last metadata
    // change of what it syncs that came before it began.
    const auto last_before = [&](const std::vector<std::size_t>& v) -> std::size_t {
      // The lists are filled in op order, as the search needs. With changes at 2, 5 and 9 and a
      // sync begun after 7 ops, the result is 6: ops 0 to 5 are committed. With no earlier change
      // it is 0.
      const auto it = std::lower_bound(v.begin(), v.end(), op.started_after);
      return it == v.begin() ? 0 : *std::prev(it) + 1;
    };
    switch (op.kind) {
      case Kind::sync_all:
        // The empty key stands for a sync of everything, which later lookups consult for files and
        // folders alike.
        folder_syncs_[""].push_back({i, op.started_after});
        journal_.push_back({i, op.started_after});
        break;
      case Kind::sync_folder:
        folder_syncs_[op.folder].push_back({i, op.started_after});
        journal_.push_back({i, last_before(folder_entries[op.folder])});
        break;
      // Kept apart from the other syncs and out of the journal: it settles only data, and only
      // within its range.
      case Kind::sync_range: range_syncs_[op.node].push_back(i); break;
      case Kind::sync_file:
        file_syncs_[op.node].push_back({i, op.started_after});
        journal_.push_back({i, last_before(node_meta[op.node])});
        break;
      default: break;
    }
  }
}

std::size_t CrashStates::cutoff(const std::vector<std::pair<std::size_t, std::size_t>>& syncs,
                                std::size_t after) const {
  // The furthest reach of the syncs finished by the crash point. For the pairs (4, 3) and (9, 8)
  // and a crash after 7 ops it is 3, so ops 0 to 2 are safe on disk.
  std::size_t c = 0;
  for (const auto& [at, covers] : syncs)
    if (at < after) c = std::max(c, covers);
  return c;
}

bool CrashStates::data_durable(std::size_t i, std::size_t after) const {
  const FileOp& w = log_.ops[i];
  const auto files = file_syncs_.find(w.node);
  const auto all = folder_syncs_.find("");
  if (files != file_syncs_.end() && i < cutoff(files->second, after)) return true;
  if (all != folder_syncs_.end() && i < cutoff(all->second, after)) return true;
  const auto ranges = range_syncs_.find(w.node);
  if (ranges == range_syncs_.end()) return false;
  for (const std::size_t j : ranges->second) {
    const FileOp& s = log_.ops[j];
    // One range sync must have begun after the write and cover all of it. A sync of 4096 bytes
    // from 0 does not settle a write of 200 bytes at 4000, which ends at 4200.
    if (j < after && s.started_after > i && s.offset <= w.offset &&
        w.offset + w.length - s.offset <= s.length)
      return true;
  }
  return false;
}

// A metadata dimension is a sequence of which some prefix survives, at least its durable part; a
// data dimension is a single write that is there or not. The ext4 model puts all metadata in one
// sequence, the weak one has a sequence for each folder and each file, so their changes can
// survive independently.
std::vector<CrashStates::Dimension> CrashStates::dimensions(
    std::size_t after, const Focus& focus, std::vector<std::size_t>* certain) const {
  const std::set<EntryName>& names = focus.all_names;
  const std::set<Node>& files = focus.all_files;

  const auto sync_cutoff = [&](const auto& map, const auto& key) {
    const auto it = map.find(key);
    const auto all = folder_syncs_.find("");
    std::size_t c = it == map.end() ? 0 : cutoff(it->second, after);
    if (all != folder_syncs_.end()) c = std::max(c, cutoff(all->second, after));
    return c;
  };
  const std::size_t journal = cutoff(journal_, after);
  std::map<std::string, Dimension> by_sequence;  // weak: per folder and per file
  Dimension metadata;                            // ext4: one sequence
  std::vector<Dimension> out;
  for (const std::size_t i : focus.ops) {
    // focus.ops is in ascending order, so nothing after this one had happened yet.
    if (i >= after) break;
    const FileOp& op = log_.ops[i];
    const bool named = op.kind == Kind::entries &&
                       std::any_of(op.assignments.begin(), op.assignments.end(),
                                   [&](const Assignment& a) { return names.count(a.entry) > 0; });
    const bool sized = changes_size(op) && files.count(op.node) > 0;
    if (named || sized) {
      bool durable = false;
      Dimension* d = &metadata;
      if (model_ == Model::ext4_ordered) {
        durable = i < journal;
      } else if (named) {
        d = &by_sequence["folder " + op.folder];
        durable = i < sync_cutoff(folder_syncs_, op.folder);
      } else {
        d = &by_sequence["file " + std::to_string(op.node)];
        durable = i < sync_cutoff(file_syncs_, op.node);
      }
      d->items.push_back(i);
      // The items come in op order and one cutoff applies to the whole sequence, so the durable
      // ones form its start and their count describes them.
      if (durable) d->durable = d->items.size();
    }
    if (op.kind == Kind::write && files.count(op.node)) {
      // A write already settled offers no choice and goes to `certain`, which visit() puts in each
      // state.
      if (!data_durable(i, after))
        out.push_back({{i}, 0, true});
      else if (certain)
        certain->push_back(i);
    }
  }
  if (!metadata.items.empty()) out.push_back(metadata);
  for (auto& [key, d] : by_sequence) out.push_back(d);
  return out;
}

Focus CrashStates::prepare(Focus focus) const {
  namespace fs = std::filesystem;
  focus.all_names.insert(focus.names.begin(), focus.names.end());
  // Adds the folders above each name up to the root, because a name is reachable only while they
  // are in place. With root /r, a name in /r/Cod/x brings in x of /r/Cod and Cod of /r.
  for (const EntryName& n : focus.names)
    for (fs::path f(n.folder); f.string().size() > log_.before.root.size(); f = f.parent_path())
      focus.all_names.insert({f.parent_path().string(), f.filename().string()});
  focus.all_files.insert(focus.files.begin(), focus.files.end());
  // A file that does not exist comes in as kNoNode, which would otherwise match as if it were one.
  focus.all_files.erase(kNoNode);
  focus.ops.clear();
  for (std::size_t i = 0; i < log_.ops.size(); ++i) {
    const FileOp& op = log_.ops[i];
    const bool named =
        std::any_of(op.assignments.begin(), op.assignments.end(),
                    [&](const Assignment& a) { return focus.all_names.count(a.entry); });
    const bool changed =
        (op.kind == Kind::write || op.kind == Kind::resize) && focus.all_files.count(op.node);
    if (named || changed) focus.ops.push_back(i);
  }
  return focus;
}

// Two points with the same key leave the same choices open. "w:5 m1:2:7 " means that write 5 may
// be lost and that of ops 2 and 7 the first is durable. A write that becomes durable drops out,
// which changes the key.
std::string CrashStates::choices(std::size_t after, const Focus& focus) const {
  std::string key;
  for (const Dimension& d : dimensions(after, focus)) {
    key += d.data ? "w" : "m" + std::to_string(d.durable);
    for (const std::size_t i : d.items) key += ":" + std::to_string(i);
    key += " ";
  }
  return key;
}

std::size_t CrashStates::visit(std::size_t after, const Focus& focus, std::size_t limit,
                               std::uint64_t seed,
                               const std::function<void(const CrashState&)>& visit) const {
  std::vector<std::size_t> certain;
  const std::vector<Dimension> dims = dimensions(after, focus, &certain);
  std::vector<std::size_t> radix;
  std::size_t total = 1;
  for (const Dimension& d : dims) {
    // Three metadata items with one durable can end in 3 ways, with 1, 2 or 3 of them kept.
    radix.push_back(d.data ? 2 : d.items.size() - d.durable + 1);
    // The product stops growing once it passes the limit, so many dimensions cannot overflow it.
    total = total > limit ? total : total * radix.back();
  }
  std::mt19937_64 random(seed);
  const bool every = total <= limit;
  const std::size_t count = every ? total : limit;
  std::vector<std::size_t> digit(dims.size(), 0);
  for (std::size_t n = 0; n < count; ++n) {
    // Each digit is drawn on its own, so a sample may hold the same state twice.
    if (!every)
      for (std::size_t i = 0; i < dims.size(); ++i) digit[i] = random() % radix[i];
    CrashState s;
    s.states_ = this;
    s.after_ = after;
    s.data_ = certain;
    for (std::size_t i = 0; i < dims.size(); ++i) {
      const Dimension& d = dims[i];
      if (d.data) {
        if (digit[i]) s.data_.push_back(d.items[0]);
        continue;
      }
      // The digit says how many items survive beyond the durable ones.
      s.meta_.insert(s.meta_.end(), d.items.begin(), d.items.begin() + d.durable + digit[i]);
    }
    // The sequences were appended one after another. kept() needs sorted lists, and node_at() must
    // replay the ops in the order they happened.
    std::sort(s.meta_.begin(), s.meta_.end());
    std::sort(s.data_.begin(), s.data_.end());
    visit(s);
    // Adds one to the first digit and carries on overflow: radices 2 and 3 give 00, 10, 01, 11,
    // 02, 12.
    if (every)  // the next combination, as a mixed-radix counter
      for (std::size_t i = 0; i < dims.size() && ++digit[i] == radix[i]; ++i) digit[i] = 0;
  }
  return count;
}

// Replays the surviving ops of one file. Bytes from before the run have source -1, written ones
// the index of their op, and a stretch with no segment is one that no surviving write filled.
Content CrashStates::content(Node file, std::size_t after, const std::vector<std::size_t>* meta,
                             const std::vector<std::size_t>* data) const {
  Content c;
  if (const auto it = log_.before.sizes.find(file); it != log_.before.sizes.end()) {
    c.size = it->second;
    if (c.size) c.segments.push_back({0, c.size, -1});
  }
  const auto ops = file_ops_.find(file);
  if (ops == file_ops_.end()) return c;
  for (const std::size_t i : ops->second) {
    if (i >= after) break;
    const FileOp& op = log_.ops[i];
    if (op.kind == Kind::write && kept(data, i))
      paint(c.segments, {op.offset, op.offset + op.length, static_cast<std::int64_t>(i)});
    if (changes_size(op) && kept(meta, i)) {
      const auto size = static_cast<std::uint64_t>(op.new_size);
      // Cut at once, so that bytes dropped by a shrink do not come back when the file grows again.
      if (size < c.size) clip(c.segments, size);
      c.size = size;
    }
  }
  // Bytes can survive without the size that covers them: 100 bytes written to an empty file whose
  // new size was lost leave it empty.
  clip(c.segments, c.size);
  return c;
}

Content CrashStates::final_content(Node file) const {
  return content(file, log_.ops.size(), nullptr, nullptr);
}
Content CrashStates::initial_content(Node file) const { return content(file, 0, nullptr, nullptr); }

Node CrashState::node_at(const EntryName& name) const {
  const FileOpLog& log = states_->log_;
  // A name below the root counts only if its folder, looked up the same way, is the one the log
  // knows at that path. If the folder's own entry did not survive, nothing in it can be reached.
  if (name.folder != log.before.root) {
    const std::filesystem::path f(name.folder);
    const auto folder = log.folders.find(name.folder);
    if (folder == log.folders.end() ||
        node_at({f.parent_path().string(), f.filename().string()}) != folder->second)
      return kNoNode;
  }
  const auto before = log.before.entries.find(name);
  Node node = before == log.before.entries.end() ? kNoNode : before->second;
  // The last surviving assignment wins, which relies on the sorted order. The list also holds size
  // changes, which say nothing about names.
  for (const std::size_t i : meta_) {
    const FileOp& op = log.ops[i];
    if (op.kind != FileOp::Kind::entries) continue;
    for (const Assignment& a : op.assignments)
      if (a.entry == name) node = a.node;
  }
  return node;
}

Content CrashState::content(Node file) const {
  return states_->content(file, after_, &meta_, &data_);
}

}  // namespace testing_support
