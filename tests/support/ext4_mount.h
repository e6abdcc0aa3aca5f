// A small ext4 file system of a test's own, made in an image file and
// mounted through a loop device (or a FUSE server): unlike tmpfs it gives a
// freed inode number to the next file it makes. Needs mkfs.ext4 and the right
// to mount (root); a test that cannot have one skips with the reason.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// How the image is mounted: by the kernel through a loop device, or by
// fuse2fs, a FUSE server (needs the fuse2fs package and /dev/fuse).
enum class Ext4Through { loop_device, fuse };

class Ext4Mount {
 public:
  // Makes `image` (`mebibytes` large, sparse: a large one costs little),
  // with `features` for mkfs.ext4 -O where not empty, and mounts it on `at`,
  // creating the directory when missing.
  Ext4Mount(const std::filesystem::path& image, const std::filesystem::path& at, int mebibytes,
            const std::string& features = "", Ext4Through through = Ext4Through::loop_device);
  ~Ext4Mount();  // unmounts; the image stays for its folder's owner to remove
  Ext4Mount(const Ext4Mount&) = delete;
  Ext4Mount& operator=(const Ext4Mount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testing_support
