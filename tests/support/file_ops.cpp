#include "tests/support/file_ops.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

namespace testing_support {

namespace fs = std::filesystem;

const char* const traced_calls =
    "open,openat,openat2,creat,close,close_range,dup,dup2,dup3,fcntl,read,readv,lseek,"
    "write,writev,pwrite64,pwritev,pwritev2,copy_file_range,sendfile,ftruncate,truncate,"
    "fallocate,fsync,fdatasync,sync_file_range,syncfs,sync,link,linkat,rename,renameat,"
    "renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,symlink,symlinkat,chdir,fchdir";

Tree read_tree(const std::string& root) {
  Tree t;
  t.root = fs::path(root).lexically_normal().string();
  if (t.root.size() > 1 && t.root.back() == '/') t.root.pop_back();
  Node next_folder = kFirstFolder;
  t.folders[t.root] = next_folder++;
  for (auto it = fs::recursive_directory_iterator(t.root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path p = it->path();
    const EntryName e{p.parent_path().string(), p.filename().string()};
    if (it->is_directory() && !it->is_symlink()) {
      t.folders[p.string()] = next_folder;
      t.entries[e] = next_folder++;
      continue;
    }
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    t.entries[e] = static_cast<Node>(st.st_ino);
    if (S_ISREG(st.st_mode)) t.sizes[static_cast<Node>(st.st_ino)] = st.st_size;
  }
  return t;
}

namespace {

bool has_flag(const std::string& arg, const char* flag) {
  const std::string f(flag);
  for (std::size_t at = arg.find(f); at != std::string::npos; at = arg.find(f, at + 1)) {
    const std::size_t end = at + f.size();
    const bool starts = at == 0 || arg[at - 1] == '|';
    const bool ends = end == arg.size() || arg[end] == '|';
    if (starts && ends) return true;
  }
  return false;
}

std::uint64_t number(const std::string& arg) { return std::strtoull(arg.c_str(), nullptr, 0); }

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
  void follow_entries(const SyscallRecord& r);

  std::string cwd_;
  FileOpLog log_;
  std::map<EntryName, Node> names_;
  std::map<Node, std::uint64_t> sizes_;
  std::map<long, std::shared_ptr<Description>> fds_;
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

void Follower::open(const SyscallRecord& r, const std::string& fd_arg, const std::string& name_arg,
                    const std::string& flags) {
  const std::string path = path_of(fd_arg, name_arg);
  if (!in_tree(path)) return;
  auto d = std::make_shared<Description>();
  d->append = has_flag(flags, "O_APPEND");
  if (has_flag(flags, "O_TMPFILE")) {
    // Not by the inode number strace shows: a removed input's number comes
    // back for a later output.
    d->node = next_file_++;
    sizes_[d->node] = 0;
  } else {
    Node node = node_at(path);
    if (node == kNoNode) {
      node = next_file_++;
      sizes_[node] = 0;
      assign({{path, node}}, r);
    } else if (has_flag(flags, "O_TRUNC") && !is_folder(node) && sizes_[node] > 0) {
      resize(node, 0, r);
    }
    d->node = node;
    if (is_folder(node)) d->folder = path;
  }
  fds_[r.result] = d;
}

void Follower::follow_entries(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (n == "mkdir" || n == "mkdirat") {
    const std::string path = n == "mkdir" ? path_of("AT_FDCWD", a[0]) : path_of(a[0], a[1]);
    if (!in_tree(path)) return;
    const Node folder = next_folder_++;
    log_.folders[path] = folder;
    assign({{path, folder}}, r);
  } else if (n == "link" || n == "linkat") {
    const std::string to = n == "link" ? path_of("AT_FDCWD", a[1]) : path_of(a[2], a[3]);
    if (!in_tree(to)) return;
    Node node = kNoNode;
    const std::string from_name = unquoted(n == "link" ? a[0] : a[1]);
    if (n == "linkat" && from_name.empty()) {
      if (const auto d = file_at(a[0])) node = d->node;
    } else if (from_name.starts_with("/proc/self/fd/")) {
      if (const auto d = fds_.find(std::atol(from_name.c_str() + 14)); d != fds_.end())
        node = d->second->node;
    } else {
      node = node_at(n == "link" ? path_of("AT_FDCWD", a[0]) : path_of(a[0], a[1]));
    }
    if (node == kNoNode) log_.unmodelled.push_back("a link to an unknown file: " + r.line);
    assign({{to, node}}, r);
  } else if (n == "rename" || n == "renameat" || n == "renameat2") {
    const bool two = n == "rename";
    const std::string from = two ? path_of("AT_FDCWD", a[0]) : path_of(a[0], a[1]);
    const std::string to = two ? path_of("AT_FDCWD", a[1]) : path_of(a[2], a[3]);
    if (!in_tree(from) && !in_tree(to)) return;
    const Node moved = node_at(from), replaced = node_at(to);
    if (is_folder(moved) || is_folder(replaced))
      log_.unmodelled.push_back("a folder renamed: " + r.line);
    if (n == "renameat2" && has_flag(a[4], "RENAME_EXCHANGE"))
      assign({{from, replaced}, {to, moved}}, r);
    else
      assign({{from, kNoNode}, {to, moved}}, r);
  } else if (n == "unlink" || n == "unlinkat" || n == "rmdir") {
    const std::string path = n == "unlinkat" ? path_of(a[0], a[1]) : path_of("AT_FDCWD", a[0]);
    if (!in_tree(path)) return;
    assign({{path, kNoNode}}, r);
  } else if (n == "symlink" || n == "symlinkat" || n == "chdir" || n == "fchdir") {
    log_.unmodelled.push_back(r.line);
  }
}

void Follower::follow(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (r.failed) return;
  if (n == "open" || n == "creat") {
    open(r, "AT_FDCWD", a[0], n == "creat" ? "O_CREAT|O_WRONLY|O_TRUNC" : a[1]);
  } else if (n == "openat" || n == "openat2") {
    open(r, a[0], a[1], a[2]);
  } else if (n == "close") {
    fds_.erase(descriptor_of(a[0]));
  } else if (n == "close_range") {
    if (!has_flag(a[2], "CLOSE_RANGE_CLOEXEC"))
      for (auto it = fds_.lower_bound(std::atol(a[0].c_str()));
           it != fds_.end() && it->first <= static_cast<long>(number(a[1]));)
        it = fds_.erase(it);
  } else if (n == "dup" || n == "dup2" || n == "dup3" ||
             (n == "fcntl" && (a[1] == "F_DUPFD" || a[1] == "F_DUPFD_CLOEXEC"))) {
    if (const auto d = file_at(a[0])) fds_[r.result] = d;
  } else if (n == "read" || n == "readv") {
    if (const auto d = file_at(a[0])) d->position += r.result;
  } else if (n == "lseek") {
    if (const auto d = file_at(a[0])) d->position = r.result;
  } else if (n == "write" || n == "writev") {
    const auto d = file_at(a[0]);
    if (!d && descriptor_of(a[0]) == 1) {
      FileOp op;
      op.kind = FileOp::Kind::report;
      op.length = r.result;
      op.call = r.line;
      log_.ops.push_back(std::move(op));
    } else if (d) {
      const std::uint64_t at = d->append ? sizes_[d->node] : d->position;
      write(d, at, r.result, r);
      d->position = at + r.result;
    }
  } else if (n == "pwrite64" || n == "pwritev" || n == "pwritev2") {
    write(file_at(a[0]), number(a[3]), r.result, r);
  } else if (n == "copy_file_range" || n == "sendfile") {
    const auto d = file_at(n == "sendfile" ? a[0] : a[2]);
    if (d && n == "copy_file_range" && a[3] != "NULL") {
      write(d, number(a[3].substr(a[3].find('[') + 1)), r.result, r);
    } else if (d) {
      write(d, d->position, r.result, r);
      d->position += r.result;
    }
  } else if (n == "ftruncate") {
    if (const auto d = file_at(a[0])) resize(d->node, number(a[1]), r);
  } else if (n == "truncate") {
    resize(node_at(path_of("AT_FDCWD", a[0])), number(a[1]), r);
  } else if (n == "fallocate") {
    const auto d = file_at(a[0]);
    if (d && !has_flag(a[1], "FALLOC_FL_KEEP_SIZE") &&
        number(a[2]) + number(a[3]) > sizes_[d->node])
      resize(d->node, number(a[2]) + number(a[3]), r);
  } else if (n == "fsync" || n == "fdatasync") {
    sync(FileOp::Kind::sync_file, file_at(a[0]), r);
  } else if (n == "sync_file_range") {
    const auto d = file_at(a[0]);
    if (d && has_flag(a[3], "SYNC_FILE_RANGE_WRITE") &&
        has_flag(a[3], "SYNC_FILE_RANGE_WAIT_AFTER")) {
      sync(FileOp::Kind::sync_range, d, r);
      log_.ops.back().offset = number(a[1]);
      log_.ops.back().length =
          number(a[2]) == 0 ? std::numeric_limits<std::uint64_t>::max() : number(a[2]);
    }
  } else if (n == "syncfs" || n == "sync") {
    sync(FileOp::Kind::sync_all, nullptr, r);
  } else {
    follow_entries(r);
  }
}

}  // namespace

FileOpLog file_ops(const std::vector<SyscallRecord>& records, const Tree& before,
                   const std::string& cwd) {
  Follower f(before, fs::path(cwd).lexically_normal().string());
  for (std::size_t i = 0; i < records.size(); ++i) {
    f.begin(records[i]);
    f.follow(records[i]);
    f.end();
  }
  return f.finish();
}

FileOpLog without_op(const FileOpLog& log, std::size_t index) {
  FileOpLog out = log;
  out.ops.erase(out.ops.begin() + static_cast<std::ptrdiff_t>(index));
  for (std::size_t i = index; i < out.ops.size(); ++i)
    if (out.ops[i].started_after > index) --out.ops[i].started_after;
  return out;
}

}  // namespace testing_support
