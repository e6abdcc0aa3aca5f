#include "platform/directory_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/common/removal_check.h"
#include "platform/common/temporary_name.h"
#include "platform/posix/last_error.h"

namespace platform {

Result<Fd> open_input(const Directory& dir, const std::string& name, bool for_update) {
  // O_NONBLOCK keeps a FIFO planted there from holding the run; it changes
  // nothing for a regular file.
  const int access = for_update ? O_RDWR : O_RDONLY;
  Fd fd(openat(dir.descriptor(), name.c_str(),
               access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return last_error();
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

Result<TemporaryFile> create_temporary_file(const Directory& dir, const std::string& base) {
  TemporaryFile t;
  if (const std::error_code error =
          take_temporary_name(dir, base, t.name, [&](const std::string& name) {
            t.fd = Fd(openat(dir.descriptor(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            return error_unless(t.fd);
          }))
    return error;
  return t;
}

namespace {

using NamingRoute = Directory::NamingRoute;

// Why a call that answers 0 or -1 (a link, rename or unlink) failed, read right
// after it; a cleared code when it did not.
std::error_code outcome(int rc) { return rc == 0 ? std::error_code() : last_error(); }

// Links the open file `fd`, which has no name, as `to` in `dir`. linkat on
// the descriptor itself is refused by older kernels to processes without
// CAP_DAC_READ_SEARCH; its entry in /proc is accepted there.
std::error_code link_open_file(const Directory& dir, const Fd& fd, const char* to,
                               NamingRoute route) {
  if (route == NamingRoute::by_descriptor)
    return outcome(linkat(fd.get(), "", dir.descriptor(), to, AT_EMPTY_PATH));
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
  return outcome(linkat(AT_FDCWD, path, dir.descriptor(), to, AT_SYMLINK_FOLLOW));
}

// Which route will link `fd`, asked without creating anything: a link to "."
// always fails, with EEXIST only once the source was accepted.
NamingRoute naming_route_for(const Directory& dir, const Fd& fd) {
  for (NamingRoute r : {NamingRoute::by_descriptor, NamingRoute::by_process_path})
    if (link_open_file(dir, fd, ".", r) == std::errc::file_exists) return r;
  return NamingRoute::unavailable;
}

// Where the kernel or the file system does not offer a flag of renameat2
// (RENAME_NOREPLACE, RENAME_EXCHANGE).
bool rename_flag_unsupported(const std::error_code& error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::not_supported;
}

std::error_code renamed_replacing(const Directory& dir, const std::string& from,
                                  const std::string& to) {
  return outcome(renameat(dir.descriptor(), from.c_str(), dir.descriptor(), to.c_str()));
}

std::error_code renamed_no_replace(const Directory& dir, const std::string& from,
                                   const std::string& to) {
  const int d = dir.descriptor();
  const std::error_code refused =
      outcome(renameat2(d, from.c_str(), d, to.c_str(), RENAME_NOREPLACE));
  if (!rename_flag_unsupported(refused)) return refused;
  // link() never replaces an existing name either.
  if (const std::error_code error = outcome(linkat(d, from.c_str(), d, to.c_str(), 0)))
    return error;
  const std::error_code error = outcome(unlinkat(d, from.c_str(), 0));
  if (error) unlinkat(d, to.c_str(), 0);
  return error;
}

std::error_code exchanged(const Directory& dir, const std::string& a, const std::string& b) {
  const int d = dir.descriptor();
  return outcome(renameat2(d, a.c_str(), d, b.c_str(), RENAME_EXCHANGE));
}

}  // namespace

Result<TemporaryFile> create_output_file(const Directory& dir, const std::string& base,
                                         unsigned permissions) {
  if (dir.naming_route() != NamingRoute::unavailable) {
    TemporaryFile t;
    // Without a name nobody can open it: it may be born with its final bits,
    // which then need no call of their own.
    t.fd = Fd(openat(dir.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                     static_cast<mode_t>(permissions & 0777)));
    const std::error_code opened = error_unless(t.fd);
    if (t.fd && dir.naming_route() == NamingRoute::untried)
      dir.learn_naming_route(naming_route_for(dir, t.fd));
    if (t.fd && dir.naming_route() != NamingRoute::unavailable) {
      t.route = dir.naming_route();
      return t;
    }
    // A file system without unnamed files (or a kernel that takes O_TMPFILE
    // for O_DIRECTORY) says so once; any other error (no permission, a full
    // disk) would meet a named file as well.
    if (!t.fd && opened != std::errc::operation_not_supported &&
        opened != std::errc::is_a_directory && opened != std::errc::invalid_argument)
      return opened;
    if (!t.fd) dir.learn_naming_route(NamingRoute::unavailable);
  }
  return create_temporary_file(dir, base);
}

// An unnamed file goes with the process by itself; a named one never does.
std::error_code keep_after_process(TemporaryFile&) { return {}; }

Result<Naming> give_final_name(const Directory& dir, TemporaryFile& t, const std::string& to,
                               Replacing replacing) {
  const auto renamed = [](const std::error_code& error) -> Result<Naming> {
    if (error) return error;
    return Naming::renamed;
  };
  if (t.named())
    return renamed(replacing == Replacing::yes ? renamed_replacing(dir, t.name, to)
                                               : renamed_no_replace(dir, t.name, to));
  const NamingRoute route = t.route;
  // A link never replaces: where it finds `to` taken and replacing is asked
  // for, the file is linked under a temporary name and renamed over `to`.
  const std::error_code linked = link_open_file(dir, t.fd, to.c_str(), route);
  if (!linked) return Naming::linked;
  if (replacing == Replacing::no || linked != std::errc::file_exists) return linked;
  if (const std::error_code error =
          take_temporary_name(dir, to, t.name, [&](const std::string& name) {
            return link_open_file(dir, t.fd, name.c_str(), route);
          })) {
    t.name.clear();
    return error;
  }
  const std::error_code error = renamed_replacing(dir, t.name, to);
  if (!error || unlinkat(dir.descriptor(), t.name.c_str(), 0) == 0) t.name.clear();
  return renamed(error);
}

std::error_code rename_replacing(const Directory& dir, const std::string& from,
                                 const std::string& to) {
  return renamed_replacing(dir, from, to);
}

std::error_code rename_no_replace(const Directory& dir, const std::string& from,
                                  const std::string& to) {
  return renamed_no_replace(dir, from, to);
}

Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                const FileId& expected) {
  const Result<FileStatus> st = status_without_following_links(dir, name);
  if (!st) return Removal::failed;
  if (const std::optional<Removal> refused = removal_refused(*st, expected)) return *refused;
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? Removal::removed : Removal::failed;
}

Removal move_aside(const Directory& dir, const std::string& name, const FileId& expected,
                   std::string& aside) {
  // Whatever the name holds is moved, then looked at where it went: a look
  // before the move could not tell what the move takes, and the file moved
  // is the one checked. What may not go is put back.
  // Where renames cannot refuse to replace, a link of the name (which never
  // replaces) and the name's removal move it.
  if (take_temporary_name(dir, name, aside,
                          [&](const std::string& to) { return renamed_no_replace(dir, name, to); }))
    return Removal::failed;
  const Result<FileStatus> moved = status_without_following_links(dir, aside);
  const std::optional<Removal> refused =
      moved ? removal_refused(*moved, expected) : std::optional<Removal>(Removal::failed);
  if (!refused) return Removal::removed;
  renamed_no_replace(dir, aside, name);
  return *refused;
}

std::error_code link_under_temporary_name(const Directory& dir, TemporaryFile& t,
                                          const std::string& base) {
  if (t.named()) return {};
  const NamingRoute route = t.route;
  // Kept apart until it is linked: a name tried and found taken is another's.
  std::string name;
  const std::error_code error = take_temporary_name(dir, base, name, [&](const std::string& n) {
    return link_open_file(dir, t.fd, n.c_str(), route);
  });
  if (!error) t.name = std::move(name);
  return error;
}

std::error_code exchange_names(const Directory& dir, const std::string& a, const std::string& b) {
  const std::error_code error = exchanged(dir, a, b);
  return rename_flag_unsupported(error) ? std::make_error_code(std::errc::invalid_argument) : error;
}

Replacement replace_expected(const Directory& dir, const std::string& from, const std::string& to,
                             const FileId& expected) {
  // Exchanged first, then the file exchanged away is looked at: a look before
  // could not tell what the exchange takes. What is not the expected file
  // gets its name back.
  if (const std::error_code error = exchanged(dir, from, to)) {
    if (!rename_flag_unsupported(error)) return Replacement::failed;
    // A rename cannot be undone: where it must do, the name is looked at
    // first, the best that can be done without an exchange.
    const Result<FileStatus> st = status_without_following_links(dir, to);
    if (!st) return Replacement::failed;
    if (st->kind != FileKind::regular || !(st->id == expected)) return Replacement::not_that_file;
    return renamed_replacing(dir, from, to) ? Replacement::failed : Replacement::replaced;
  }
  const Result<FileStatus> away = status_without_following_links(dir, from);
  if (away && away->kind == FileKind::regular && away->id == expected) return Replacement::replaced;
  // Another file took the name in between: it gets it back.
  exchanged(dir, from, to);
  return away ? Replacement::not_that_file : Replacement::failed;
}

std::error_code remove_entry(const Directory& dir, const std::string& name) {
  return unlinkat(dir.descriptor(), name.c_str(), 0) == 0 ? std::error_code() : last_error();
}

}  // namespace platform
