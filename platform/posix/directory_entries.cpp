#include "platform/directory_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/common/temporary_name.h"
#include "platform/posix/last_error.h"

namespace platform {

Fd open_input(const Directory& dir, const std::string& name, bool for_update,
              std::error_code& error) {
  // O_NONBLOCK keeps a FIFO planted there from holding the run; it changes
  // nothing for a regular file.
  const int access = for_update ? O_RDWR : O_RDONLY;
  Fd fd(openat(dir.descriptor(), name.c_str(),
               access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  error = error_unless(fd);
  return fd;
}

std::size_t name_limit(const Directory& dir) {
  const long n = fpathconf(dir.descriptor(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

unsigned long process_id() {
  static const unsigned long pid = static_cast<unsigned long>(getpid());
  return pid;
}

TemporaryFile create_temporary_file(const Directory& dir, const std::string& base) {
  TemporaryFile t;
  t.error = take_temporary_name(dir, base, t.name, [&](const std::string& name) {
    t.fd = Fd(openat(dir.descriptor(), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return error_unless(t.fd);
  });
  return t;
}

namespace {

using NamingRoute = Directory::NamingRoute;

// Links the open file `fd`, which has no name, as `to` in `dir`. linkat on
// the descriptor itself is refused by older kernels to processes without
// CAP_DAC_READ_SEARCH; its entry in /proc is accepted there.
int link_open_file(const Directory& dir, const Fd& fd, const char* to, NamingRoute route) {
  if (route == NamingRoute::by_descriptor)
    return linkat(fd.get(), "", dir.descriptor(), to, AT_EMPTY_PATH);
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
  return linkat(AT_FDCWD, path, dir.descriptor(), to, AT_SYMLINK_FOLLOW);
}

// Why a call that answers 0 or -1 (a link or rename) failed.
std::error_code linked(int rc) { return rc == 0 ? std::error_code() : last_error(); }

// Which route will link `fd`, asked without creating anything: a link to "."
// always fails, with EEXIST only once the source was accepted.
NamingRoute naming_route_for(const Directory& dir, const Fd& fd) {
  for (NamingRoute r : {NamingRoute::by_descriptor, NamingRoute::by_process_path})
    if (link_open_file(dir, fd, ".", r) != 0 && errno == EEXIST) return r;
  return NamingRoute::unavailable;
}

}  // namespace

TemporaryFile create_output_file(const Directory& dir, const std::string& base) {
  if (dir.naming_route() != NamingRoute::unavailable) {
    TemporaryFile t;
    t.fd = Fd(openat(dir.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (t.fd && dir.naming_route() == NamingRoute::untried)
      dir.learn_naming_route(naming_route_for(dir, t.fd));
    if (t.fd && dir.naming_route() != NamingRoute::unavailable) return t;
    // A file system without unnamed files (or a kernel that takes O_TMPFILE
    // for O_DIRECTORY) says so once; any other error (no permission, a full
    // disk) would meet a named file as well.
    if (!t.fd && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      t.error = last_error();
      return t;
    }
    if (!t.fd) dir.learn_naming_route(NamingRoute::unavailable);
  }
  return create_temporary_file(dir, base);
}

namespace {

int name_file(const Directory& dir, TemporaryFile& t, const std::string& to, bool replacing) {
  if (t.named())
    return replacing ? rename_replacing(dir, t.name, to) : rename_no_replace(dir, t.name, to);
  const NamingRoute route = dir.naming_route();
  // A link never replaces: where it finds `to` taken and replacing is asked
  // for, the file is linked under a temporary name and renamed over `to`.
  if (link_open_file(dir, t.fd, to.c_str(), route) == 0) return 0;
  if (!replacing || errno != EEXIST) return -1;
  if (take_temporary_name(dir, to, t.name, [&](const std::string& name) {
        return linked(link_open_file(dir, t.fd, name.c_str(), route));
      })) {
    t.name.clear();
    return -1;
  }
  if (rename_replacing(dir, t.name, to) == 0) {
    t.name.clear();
    return 0;
  }
  const int e = errno;
  if (unlinkat(dir.descriptor(), t.name.c_str(), 0) == 0) t.name.clear();
  errno = e;
  return -1;
}

}  // namespace

std::error_code give_final_name(const Directory& dir, TemporaryFile& t, const std::string& to,
                                bool replacing) {
  return name_file(dir, t, to, replacing) == 0 ? std::error_code() : last_error();
}

int rename_replacing(const Directory& dir, const std::string& from, const std::string& to) {
  return renameat(dir.descriptor(), from.c_str(), dir.descriptor(), to.c_str()) == 0 ? 0 : -1;
}

int rename_no_replace(const Directory& dir, const std::string& from, const std::string& to) {
  const int d = dir.descriptor();
  if (renameat2(d, from.c_str(), d, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // link() never replaces an existing name either.
  if (linkat(d, from.c_str(), d, to.c_str(), 0) != 0) return -1;
  if (unlinkat(d, from.c_str(), 0) != 0) {
    const int e = errno;
    unlinkat(d, to.c_str(), 0);
    errno = e;
    return -1;
  }
  return 0;
}

Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                const FileId& expected) {
  const std::optional<FileStatus> st = status_without_following_links(dir, name);
  if (!st) return Removal::failed;
  if (st->kind != FileKind::regular || !(st->id == expected)) return Removal::not_that_file;
  if (st->read_only()) return Removal::read_only;
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? Removal::removed : Removal::failed;
}

Removal move_aside(const Directory& dir, const std::string& name, const FileId& expected,
                   std::string& aside) {
  const std::optional<FileStatus> st = status_without_following_links(dir, name);
  if (!st) return Removal::failed;
  if (st->kind != FileKind::regular || !(st->id == expected)) return Removal::not_that_file;
  if (st->read_only()) return Removal::read_only;
  // Where renames cannot refuse to replace, a link of the name (which never
  // replaces) and the name's removal move it.
  if (take_temporary_name(dir, name, aside, [&](const std::string& to) {
        return linked(rename_no_replace(dir, name, to));
      }))
    return Removal::failed;
  const std::optional<FileStatus> moved = status_without_following_links(dir, aside);
  if (moved && moved->id == expected) return Removal::removed;
  const int e = errno;
  rename_no_replace(dir, aside, name);
  errno = e;
  return moved ? Removal::not_that_file : Removal::failed;
}

int link_under_temporary_name(const Directory& dir, TemporaryFile& t, const std::string& base) {
  if (t.named()) return 0;
  const NamingRoute route = dir.naming_route();
  // Kept apart until it is linked: a name tried and found taken is another's.
  std::string name;
  if (take_temporary_name(dir, base, name, [&](const std::string& n) {
        return linked(link_open_file(dir, t.fd, n.c_str(), route));
      }))
    return -1;
  t.name = std::move(name);
  return 0;
}

int exchange_names(const Directory& dir, const std::string& a, const std::string& b) {
  const int d = dir.descriptor();
  if (renameat2(d, a.c_str(), d, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno == ENOSYS || errno == ENOTSUP) errno = EINVAL;
  return -1;
}

Replacement replace_expected(const Directory& dir, const std::string& from, const std::string& to,
                             const FileId& expected) {
  const std::optional<FileStatus> st = status_without_following_links(dir, to);
  if (!st) return Replacement::failed;
  if (st->kind != FileKind::regular || !(st->id == expected)) return Replacement::not_that_file;
  if (exchange_names(dir, from, to) != 0) {
    if (errno != EINVAL) return Replacement::failed;
    return rename_replacing(dir, from, to) == 0 ? Replacement::replaced : Replacement::failed;
  }
  const std::optional<FileStatus> away = status_without_following_links(dir, from);
  if (away && away->id == expected) return Replacement::replaced;
  // Another file took the name in between: it gets it back.
  const int e = errno;
  exchange_names(dir, from, to);
  errno = e;
  return away ? Replacement::not_that_file : Replacement::failed;
}

int remove_entry(const Directory& dir, const std::string& name) {
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? 0 : -1;
}

}  // namespace platform
