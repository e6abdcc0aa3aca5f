/*
 * Follows the calls that work on open descriptors: how descriptors are shared and closed, where
 * their file positions stand, and which writes, size changes and syncs they cause. The positions
 * kept by the first handler give the second one the offsets of plain writes. Calls on descriptors
 * that are not in the table leave no op, except writes to standard output.
 */
#include <cstdlib>
#include <limits>

#include "tests/support/file_ops_follower.h"

namespace testing_support::file_ops_detail {

bool Follower::follow_descriptors(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (n == "close") {
    close_fd(descriptor_of(a[0]), r);
  } else if (n == "close_range") {
    // With this flag the descriptors are only marked to close on exec and stay open.
    if (!has_flag(a[2], "CLOSE_RANGE_CLOEXEC"))
      for (auto it = fds_.lower_bound(std::atol(a[0].c_str()));
           it != fds_.end() && it->first <= static_cast<long>(number(a[1]));)
        it = fds_.erase(it);
  } else if (n == "dup" || n == "dup2" || n == "dup3" ||
             (n == "fcntl" && (a[1] == "F_DUPFD" || a[1] == "F_DUPFD_CLOEXEC"))) {
    // Both numbers share one Description, so a read or write through either moves the position of
    // both.
    if (const auto d = file_at(a[0])) give(r.result, d);
  } else if (n == "read" || n == "readv") {
    if (const auto d = file_at(a[0])) d->position += r.result;
  } else if (n == "lseek") {
    if (const auto d = file_at(a[0])) d->position = r.result;
  } else {
    return false;
  }
  return true;
}

bool Follower::follow_data(const SyscallRecord& r) {
  const auto& a = r.args;
  const std::string& n = r.name;
  if (n == "write" || n == "writev") {
    const auto d = file_at(a[0]);
    if (!d && descriptor_of(a[0]) == 1) {
      FileOp op;
      op.kind = FileOp::Kind::report;
      op.length = r.result;
      op.call = r.line;
      log_.ops.push_back(std::move(op));
    } else if (d) {
      // Appended data lands at the tracked end whatever the position: with a size of 100, 20 bytes
      // go to offset 100 and the position becomes 120.
      const std::uint64_t at = d->append ? sizes_[d->node] : d->position;
      write(d, at, r.result, r);
      d->position = at + r.result;
    }
  } else if (n == "pwrite64" || n == "pwritev" || n == "pwritev2") {
    write(file_at(a[0]), number(a[3]), r.result, r);
  } else if (n == "copy_file_range" || n == "sendfile") {
    const auto d = file_at(n == "sendfile" ? a[0] : a[2]);
    // An explicit output offset is read from behind the bracket, "[4096]" giving 4096, and leaves
    // the position alone; with NULL the position is used and advanced.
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
    // Only growth counts: for a file of 100 bytes, a range ending at 50 gives no op, one ending at
    // 4096 a resize to 4096.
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
      // sync() has pushed an op for certain, since `d` is not null, so back() is that op.
      log_.ops.back().offset = number(a[1]);
      // A length of 0 means up to the end of the file.
      log_.ops.back().length =
          number(a[2]) == 0 ? std::numeric_limits<std::uint64_t>::max() : number(a[2]);
    }
  } else if (n == "syncfs" || n == "sync") {
    sync(FileOp::Kind::sync_all, nullptr, r);
  } else {
    return false;
  }
  return true;
}

}  // namespace testing_support::file_ops_detail
