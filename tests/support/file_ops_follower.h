// The follower behind file_ops() (file_ops.h): the descriptor table, the
// names and sizes as the run changes them, and the ops they give. Private to
// file_ops.cpp (names and openings) and file_ops_data.cpp (descriptors, data,
// syncs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_ops.h"

namespace testing_support::file_ops_detail {

namespace fs = std::filesystem;

// Whether `flag` is one of the "|"-separated names of `arg`.
inline bool has_flag(const std::string& arg, const char* flag) {
  const std::string f(flag);
  for (std::size_t at = arg.find(f); at != std::string::npos; at = arg.find(f, at + 1)) {
    const std::size_t end = at + f.size();
    const bool starts = at == 0 || arg[at - 1] == '|';
    const bool ends = end == arg.size() || arg[end] == '|';
    if (starts && ends) return true;
  }
  return false;
}

inline std::uint64_t number(const std::string& arg) {
  return std::strtoull(arg.c_str(), nullptr, 0);
}

struct Description {
  Node node = kNoNode;
  std::string folder;  // when it is a folder
  std::uint64_t position = 0;
  bool append = false;
};

class Follower {
 public:
  Follower(const Tree& before, const std::string& cwd) : cwd_(cwd) {
    log_.before = before;
    log_.folders = before.folders;
    names_ = before.entries;
    sizes_ = before.sizes;
    next_folder_ = kFirstFolder + static_cast<Node>(before.folders.size());
  }

  FileOpLog finish() {
    log_.after = names_;
    return std::move(log_);
  }

  void follow(const SyscallRecord& r);

 private:
  std::string folder_of(const std::string& fd_arg) {
    const long fd = descriptor_of(fd_arg);
    if (fd == -100) return cwd_;
    const auto it = fds_.find(fd);
    if (it != fds_.end() && !it->second->folder.empty()) return it->second->folder;
    return annotated_path(fd_arg);
  }
  // The absolute, normal path of `name` seen from the folder of `fd_arg`.
  std::string path_of(const std::string& fd_arg, const std::string& name_arg) {
    const std::string name = unquoted(name_arg);
    fs::path p = name.starts_with("/") ? fs::path(name) : fs::path(folder_of(fd_arg)) / name;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  bool in_tree(const std::string& path) const {
    return path == log_.before.root || path.starts_with(log_.before.root + "/");
  }
  static EntryName entry_of(const std::string& path) {
    const fs::path p(path);
    return {p.parent_path().string(), p.filename().string()};
  }
  Node node_at(const std::string& path) const {
    const auto f = log_.folders.find(path);
    if (f != log_.folders.end() && names_.count(entry_of(path))) return f->second;
    if (path == log_.before.root) return log_.folders.at(path);
    const auto it = names_.find(entry_of(path));
    return it == names_.end() ? kNoNode : it->second;
  }
  std::shared_ptr<Description> file_at(const std::string& fd_arg) {
    const auto it = fds_.find(descriptor_of(fd_arg));
    return it == fds_.end() ? nullptr : it->second;
  }

  void assign(const std::vector<std::pair<std::string, Node>>& changes, const SyscallRecord& r) {
    // One op per folder: names of one folder change together.
    std::map<std::string, FileOp> by_folder;
    for (const auto& [path, node] : changes) {
      const EntryName e = entry_of(path);
      FileOp& op = by_folder[e.folder];
      op.kind = FileOp::Kind::entries;
      op.folder = e.folder;
      op.call = r.line;
      op.assignments.push_back({e, node, node_at(path)});
    }
    for (auto& [folder, op] : by_folder) {
      for (const auto& a : op.assignments) {
        if (a.node == kNoNode)
          names_.erase(a.entry);
        else
          names_[a.entry] = a.node;
      }
      log_.ops.push_back(std::move(op));
    }
  }

  void write(const std::shared_ptr<Description>& d, std::uint64_t offset, std::uint64_t n,
             const SyscallRecord& r) {
    if (!d || d->node == kNoNode || n == 0) return;
    FileOp op;
    op.kind = FileOp::Kind::write;
    op.node = d->node;
    op.offset = offset;
    op.length = n;
    op.call = r.line;
    std::uint64_t& size = sizes_[d->node];
    if (offset + n > size) {
      size = offset + n;
      op.new_size = static_cast<std::int64_t>(size);
    }
    log_.ops.push_back(std::move(op));
  }

  void resize(Node node, std::uint64_t size, const SyscallRecord& r) {
    if (node == kNoNode || is_folder(node)) return;
    sizes_[node] = size;
    FileOp op;
    op.kind = FileOp::Kind::resize;
    op.node = node;
    op.new_size = static_cast<std::int64_t>(size);
    op.call = r.line;
    log_.ops.push_back(std::move(op));
  }

  void sync(FileOp::Kind kind, const std::shared_ptr<Description>& d, const SyscallRecord& r) {
    FileOp op;
    op.kind = kind;
    op.started_after = started_ops_;
    op.call = r.line;
    if (kind != FileOp::Kind::sync_all) {
      if (!d) return;
      if (!d->folder.empty()) {
        op.kind = FileOp::Kind::sync_folder;
        op.folder = d->folder;
      }
      op.node = d->node;
    }
    log_.ops.push_back(std::move(op));
  }

  void open(const SyscallRecord& r, const std::string& fd_arg, const std::string& name_arg,
            const std::string& flags);
  // Each returns whether the call was one of its kind.
  bool follow_descriptors(const SyscallRecord& r);  // file_ops_data.cpp
  bool follow_data(const SyscallRecord& r);         // file_ops_data.cpp
  void follow_entries(const SyscallRecord& r);

  std::string cwd_;
  FileOpLog log_;
  std::map<EntryName, Node> names_;
  std::map<Node, std::uint64_t> sizes_;
  std::map<long, std::shared_ptr<Description>> fds_;
  // The record whose completion gave each descriptor its description: a
  // close frees its number when it begins, so another thread's open that
  // completes while the close is under way may already hold that number.
  std::map<long, std::size_t> given_at_;
  void give(long fd, std::shared_ptr<Description> d) {
    fds_[fd] = std::move(d);
    given_at_[fd] = ops_after_record_.size();
  }
  // Closes `fd` unless it was given again after `r` began.
  void close_fd(long fd, const SyscallRecord& r) {
    const auto at = given_at_.find(fd);
    if (at != given_at_.end() && at->second >= r.started_after) return;
    fds_.erase(fd);
  }
  Node next_folder_;
  Node next_file_ = std::int64_t{1} << 59;
  // Records are counted by the syscall log, ops by this one: a call began
  // after as many ops as came from the records that completed before it.
  std::vector<std::size_t> ops_after_record_;
  std::size_t started_ops_ = 0;

 public:
  void begin(const SyscallRecord& r) {
    started_ops_ = r.started_after == 0 ? 0 : ops_after_record_[r.started_after - 1];
  }
  void end() { ops_after_record_.push_back(log_.ops.size()); }
};

}  // namespace testing_support::file_ops_detail
