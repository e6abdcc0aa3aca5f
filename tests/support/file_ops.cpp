/*
 * Takes a snapshot of a directory tree and replays a run's system call records against it, which
 * gives an ordered list of file operations. Each record passes through one Follower between
 * begin() and end(). Openings tie descriptors to nodes, and the later writes, syncs and links find
 * their file through that table, so the records must come in the order in which they completed.
 */
#include "tests/support/file_ops.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/file_ops_follower.h"

namespace testing_support {

namespace fs = std::filesystem;

// "?": a call this system lacks (open on AArch64) is no error.
const char* const traced_calls =
    "?open,?openat,?openat2,?creat,?close,?close_range,?dup,?dup2,?dup3,?fcntl,"
    "?read,?readv,?lseek,?write,?writev,?pwrite64,?pwritev,?pwritev2,"
    "?copy_file_range,?sendfile,?ftruncate,?truncate,?fallocate,?fsync,?fdatasync,"
    "?sync_file_range,?syncfs,?sync,?link,?linkat,?rename,?renameat,?renameat2,"
    "?unlink,?unlinkat,?rmdir,?mkdir,?mkdirat,?symlink,?symlinkat,?chdir,?fchdir";

Tree read_tree(const std::string& root) {
  Tree t;
  // Paths are compared as plain strings later on, so "/tmp/t/./" has to become "/tmp/t" here.
  t.root = fs::path(root).lexically_normal().string();
  if (t.root.size() > 1 && t.root.back() == '/') t.root.pop_back();
  // Folders are numbered without gaps, the root first. With two subfolders the next free number is
  // kFirstFolder + 3, which is where the Follower goes on counting.
  Node next_folder = kFirstFolder;
  t.folders[t.root] = next_folder++;
  for (auto it = fs::recursive_directory_iterator(t.root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path p = it->path();
    const EntryName e{p.parent_path().string(), p.filename().string()};
    // is_directory() follows links, so without the second test a link to a folder would be entered
    // as a folder of its own.
    if (it->is_directory() && !it->is_symlink()) {
      t.folders[p.string()] = next_folder;
      t.entries[e] = next_folder++;
      continue;
    }
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    // Hard links share an inode number, so all their names lead to one node with one size.
    t.entries[e] = static_cast<Node>(st.st_ino);
    if (S_ISREG(st.st_mode)) t.sizes[static_cast<Node>(st.st_ino)] = st.st_size;
  }
  return t;
}

namespace file_ops_detail {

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
    // Only successful calls get here, so a name that led nowhere before was created by this one.
    if (node == kNoNode) {
      node = next_file_++;
      sizes_[node] = 0;
      assign({{path, node}}, r);
    } else if (has_flag(flags, "O_TRUNC") && !is_folder(node) && sizes_[node] > 0) {
      resize(node, 0, r);
    }
    d->node = node;
    // A description with a folder path serves as the base for relative names, and an fsync of it
    // becomes a sync_folder op.
    if (is_folder(node)) d->folder = path;
  }
  give(r.result, d);
}

void Follower::follow_entries(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (n == "mkdir" || n == "mkdirat") {
    const std::string path = n == "mkdir" ? path_of("AT_FDCWD", a[0]) : path_of(a[0], a[1]);
    if (!in_tree(path)) return;
    const Node folder = next_folder_++;
    // This entry stays after an rmdir; node_at() therefore also asks whether the name still
    // exists.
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
      // The descriptor number follows the 14 characters of the prefix: "/proc/self/fd/7" gives 7.
      // A file opened with O_TMPFILE, which has a node but no name, can get its first name this
      // way.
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
    // An exchange leaves both names in place with their nodes swapped. Either way, names in one
    // folder share a single op, while a rename between two folders gives one op for each.
    if (n == "renameat2" && has_flag(a[4], "RENAME_EXCHANGE"))
      assign({{from, replaced}, {to, moved}}, r);
    else
      assign({{from, kNoNode}, {to, moved}}, r);
  } else if (n == "unlink" || n == "unlinkat" || n == "rmdir") {
    const std::string path = n == "unlinkat" ? path_of(a[0], a[1]) : path_of("AT_FDCWD", a[0]);
    if (!in_tree(path)) return;
    // Only the name goes. The node keeps its size and its open descriptors, so later writes
    // through them are still recorded.
    assign({{path, kNoNode}}, r);
  } else if (n == "symlink" || n == "symlinkat" || n == "chdir" || n == "fchdir") {
    log_.unmodelled.push_back(r.line);
  }
}

void Follower::follow(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (r.failed) return;
  if (n == "open" || n == "creat")
    open(r, "AT_FDCWD", a[0], n == "creat" ? "O_CREAT|O_WRONLY|O_TRUNC" : a[1]);
  else if (n == "openat" || n == "openat2")
    open(r, a[0], a[1], a[2]);
  else if (!follow_descriptors(r) && !follow_data(r))
    follow_entries(r);
}

}  // namespace file_ops_detail

FileOpLog file_ops(const std::vector<SyscallRecord>& records, const Tree& before,
                   const std::string& cwd) {
  file_ops_detail::Follower f(before, fs::path(cwd).lexically_normal().string());
  for (std::size_t i = 0; i < records.size(); ++i) {
    f.begin(records[i]);
    f.follow(records[i]);
    // Needed for failed records too: begin() looks up the op count by record number, so a skipped
    // one would shift all later lookups.
    f.end();
  }
  return f.finish();
}

FileOpLog without_op(const FileOpLog& log, std::size_t index) {
  FileOpLog out = log;
  out.ops.erase(out.ops.begin() + static_cast<std::ptrdiff_t>(index));
  // A sync with started_after 3 had ops 0 to 2 before it; without op 1 that is 2. One with
  // started_after 1 had only op 0 before it and stays. The names in `after` are not recomputed.
  for (std::size_t i = index; i < out.ops.size(); ++i)
    if (out.ops[i].started_after > index) --out.ops[i].started_after;
  return out;
}

}  // namespace testing_support
