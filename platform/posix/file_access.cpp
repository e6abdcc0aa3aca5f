// Access on Linux: the owner and group, the access ACL (stored by the kernel
// as the extended attribute system.posix_acl_access, whose bytes any file
// system with ACLs takes back as they are) and the user.* attributes.
#include "platform/file_access.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <new>

#include "platform/directory.h"
#include "platform/posix/last_error.h"
#include "platform/result.h"

namespace platform {

namespace {

constexpr const char* acl_name = "system.posix_acl_access";

// A file system (or kernel) that keeps no extended attributes of this kind.
bool none_kept(int error) { return error == ENOTSUP || error == ENOSYS; }

// Reads a list or a value whose size is asked first, asking again when it
// grew meanwhile: the bytes, or why not (ERANGE when it kept growing). May
// throw std::bad_alloc.
template <typename Call>
Result<std::string> read_sized(Call call) {
  std::string into;
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t need = call(nullptr, 0);
    if (need < 0) return last_error();
    into.resize(static_cast<std::size_t>(need));
    const ssize_t got = call(into.data(), into.size());
    if (got >= 0) {
      into.resize(static_cast<std::size_t>(got));
      return into;
    }
    if (errno != ERANGE) return last_error();
  }
  return std::make_error_code(std::errc::result_out_of_range);
}

Result<std::string> read_value(int fd, const char* name) {
  return read_sized([&](char* buf, std::size_t n) { return fgetxattr(fd, name, buf, n); });
}

// The names of the file's attributes, NUL-separated, or why not. Most files
// have none, so one call with a small buffer answers most of them.
Result<std::string> read_names(int fd) {
  char small[512];
  const ssize_t n = flistxattr(fd, small, sizeof small);
  if (n >= 0) return std::string(small, static_cast<std::size_t>(n));
  if (errno != ERANGE) return last_error();
  return read_sized([&](char* buf, std::size_t size) { return flistxattr(fd, buf, size); });
}

FileAccess read_access(int fd) {
  FileAccess a;
  const Result<std::string> listed = read_names(fd);
  if (!listed) {
    a.known = none_kept(listed.error().value());
    return a;
  }
  const std::string& names = *listed;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    const bool is_acl = name == acl_name;
    if (!is_acl && name.rfind("user.", 0) != 0) continue;
    Result<std::string> value = read_value(fd, name.c_str());
    if (!value) {
      // Removed since the listing: there is nothing to carry.
      if (value.error().value() == ENODATA) continue;
      if (is_acl) return a;
      continue;
    }
    if (is_acl)
      a.acl = std::move(*value);
    else
      a.attributes.emplace_back(name, std::move(*value));
  }
  a.known = true;
  return a;
}

// An ACL on `out` that its input does not have came from the default ACL of
// its folder: it would let the named users and groups in as the input does not.
bool drop_inherited_acl(int out) {
  if (fgetxattr(out, acl_name, nullptr, 0) < 0) return errno == ENODATA || none_kept(errno);
  return fremovexattr(out, acl_name) == 0 || errno == ENODATA;
}

}  // namespace

FileAccess access_of_open_file(const Fd& fd) {
  try {
    return read_access(fd.get());
  } catch (const std::bad_alloc&) {
    return FileAccess{};
  }
}

bool folder_gives_access_list(const Directory& folder) {
  using Inherited = Directory::Inherited;
  if (folder.inherited() == Inherited::untried) {
    const bool none = fgetxattr(folder.descriptor(), "system.posix_acl_default", nullptr, 0) < 0 &&
                      (errno == ENODATA || none_kept(errno));
    folder.learn_inherited(none ? Inherited::nothing : Inherited::access_list);
  }
  return folder.inherited() != Inherited::nothing;
}

AccessGiven give_access(const NewFile& out, const FileStatus& input, const FileAccess& access,
                        bool) {
  const int fd = out.fd.get();
  // Owner and group as it was made: nothing since has changed them.
  const FileStatus& now = out.made;
  unsigned bits = input.permissions & 0777;
  if (now.owner != input.owner || now.group != input.group) {
    if (may_give_files_away()) {
      if (fchown(fd, input.owner, input.group) != 0) return AccessGiven::owner_failed;
    } else if (now.group != input.group && fchown(fd, static_cast<uid_t>(-1), input.group) != 0) {
      // Not a member of the input's group: the group the output has instead
      // must not read what only the input's group could.
      bits &= ~0070u;
    }
  }
  // The ACL first: setting the bits afterwards rewrites its mask, owner and
  // other entries from them, which for the input's bits leaves it as the
  // input's.
  bool acl_kept = access.known;
  const bool acl_set = acl_kept && !access.acl.empty();
  if (acl_set)
    acl_kept = fsetxattr(fd, acl_name, access.acl.data(), access.acl.size(), 0) == 0;
  else if (acl_kept && out.may_have_inherited_acl)
    acl_kept = drop_inherited_acl(fd);
  // The mask set from no group bits shuts out every named user and group.
  if (!acl_kept) bits &= 0700;
  // An attribute the output's file system cannot take is left out: the
  // content and the access above are what the output must have.
  for (const auto& [name, value] : access.attributes)
    (void)fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
  // Made with these bits (the umask took none of them) and without an access
  // list whose mask they must rewrite: they are set already.
  if (acl_kept && !acl_set && now.permissions == bits) return AccessGiven::given;
  return fchmod(fd, bits) == 0 ? AccessGiven::given : AccessGiven::mode_failed;
}

}  // namespace platform
