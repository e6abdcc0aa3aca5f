// A run's file-system calls (syscall_log.h) as the operations a power loss can
// keep or lose: the entries of folders, the sizes and written ranges of files,
// the syncs of files, folders and whole file systems, and the report's writes.
// Descriptors are followed to the files and folders they were opened on (dup,
// close, reuse; every thread shares one table: the program never forks), and
// names to the files they lead to, from the tree as it was before the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/syscall_log.h"

namespace testing_support {

// A file or folder: the tree's files by their inode numbers, files made in
// the run from 2^59 on, folders from kFirstFolder on; 0 is no node (a free name).
using Node = std::int64_t;
constexpr Node kNoNode = 0;
constexpr Node kFirstFolder = std::int64_t{1} << 60;
inline bool is_folder(Node n) { return n >= kFirstFolder; }

// A name in a folder, the folder by its absolute path.
struct EntryName {
  std::string folder;
  std::string name;
  auto operator<=>(const EntryName&) const = default;
  std::string path() const { return folder + "/" + name; }
};

struct Assignment {
  EntryName entry;
  Node node = kNoNode;    // what the name leads to afterwards
  Node before = kNoNode;  // and before
};

struct FileOp {
  enum class Kind {
    entries,      // names of one folder changed together (create, link, rename, unlink, mkdir)
    write,        // bytes [offset, offset + length) of `node`; `new_size` when it grew the file
    resize,       // `node` truncated or extended to `new_size`
    sync_file,    // fsync / fdatasync of `node`: its data and size
    sync_range,   // sync_file_range with both waits: the data of [offset, offset + length)
    sync_folder,  // fsync of the folder `folder`: its entries
    sync_all,     // syncfs or sync: everything of the run's file system
    report,       // `length` bytes of the report written to standard output
  };
  Kind kind = Kind::entries;
  std::vector<Assignment> assignments;  // entries
  std::string folder;                   // entries, sync_folder
  Node node = kNoNode;                  // write, resize, sync_file, sync_range
  std::uint64_t offset = 0, length = 0;
  std::int64_t new_size = -1;     // write (-1: the size stayed), resize
  std::size_t started_after = 0;  // syncs: ops completed before the call began
  std::string call;               // strace's line
};

// A regular file of the tree before the run.
struct TreeFile {
  Node node = kNoNode;
  std::uint64_t size = 0;
};

struct Tree {
  std::string root;                     // absolute, no trailing "/"
  std::map<EntryName, Node> entries;    // every name below the root
  std::map<Node, std::uint64_t> sizes;  // of the regular files
  std::map<std::string, Node> folders;  // path -> node, the root included
};

// The tree below `root` as it is now (inode numbers from lstat).
Tree read_tree(const std::string& root);

struct FileOpLog {
  Tree before;
  std::vector<FileOp> ops;
  std::map<EntryName, Node> after;      // every name as the run left it
  std::map<std::string, Node> folders;  // every folder there ever was, by path
  std::vector<std::string> unmodelled;  // calls on the tree the model cannot follow
};

// The operations of `records`, for a run that started on `before` in the
// working folder `cwd`.
FileOpLog file_ops(const std::vector<SyscallRecord>& records, const Tree& before,
                   const std::string& cwd);

// `log` as if op `index` had never been made (a sync left out, to show that a
// check catches what it stands for): later syncs began one op earlier.
FileOpLog without_op(const FileOpLog& log, std::size_t index);

// The system calls to trace for file_ops().
extern const char* const traced_calls;

}  // namespace testing_support
