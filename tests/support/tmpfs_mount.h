// A small tmpfs mounted for one test, to meet a full or read-only file system
// for real. Needs the right to mount (root in most containers); a test that
// cannot have one skips with the reason.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TmpfsMount {
 public:
  // Mounts a tmpfs with `options` (e.g. "size=64k") on `at`, creating the
  // directory when missing. `type` "ramfs" mounts one that keeps neither
  // ACLs nor extended attributes (and ignores a size).
  TmpfsMount(const std::filesystem::path& at, const std::string& options,
             const char* type = "tmpfs");
  ~TmpfsMount();  // unmounts
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // Makes the mounted file system read-only; false when that fails.
  bool make_read_only();

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testing_support
