// POSIX ACLs in the kernel's extended-attribute form (system.posix_acl_*), for
// tests that give a file an ACL without the acl package's tools.
#pragma once

#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct AclEntry {
  std::uint16_t tag, perm;  // perm: 4 read, 2 write, 1 execute
  std::uint32_t id;         // of a named user or group; no_id for the others
};
inline constexpr std::uint16_t acl_user_obj = 0x01, acl_user = 0x02, acl_group_obj = 0x04,
                               acl_mask = 0x10, acl_other = 0x20;
inline constexpr std::uint32_t no_id = 0xffffffff;

// A version word, then the entries, which must come sorted by tag and id.
inline std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string s;
  auto put = [&s](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return s;
}

// The owner may read and write, the owning group nothing, the user `reader`
// may read: the bits read 0640, yet the group is kept out.
inline std::string acl_denying_its_group(std::uint32_t reader) {
  return acl_bytes({{acl_user_obj, 6, no_id},
                    {acl_user, 4, reader},
                    {acl_group_obj, 0, no_id},
                    {acl_mask, 4, no_id},
                    {acl_other, 0, no_id}});
}

// The attribute `name` of `p` (links not followed); "" when it has none.
inline std::string attribute_of(const std::filesystem::path& p, const char* name) {
  char buf[4096];
  const ssize_t n = lgetxattr(p.c_str(), name, buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
}

// Sets the attribute `name` of `p`; false (errno set) where its file system
// keeps none of that kind.
inline bool set_attribute(const std::filesystem::path& p, const char* name,
                          const std::string& value) {
  return lsetxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

}  // namespace testing_support
