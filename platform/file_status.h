// File status as the rest of the program sees it: the original's 16-bit mode
// word, a 64-bit size, and the identity needed to tell one file from another.
#pragma once

#include <cstdint>

namespace platform {

// Bits of the mode word.
constexpr std::uint16_t mode_fifo = 0x1000;
constexpr std::uint16_t mode_device = 0x2000;  // also symbolic links and sockets
constexpr std::uint16_t mode_directory = 0x4000;
constexpr std::uint16_t mode_regular = 0x8000;
constexpr std::uint16_t mode_owner_write = 0x0080;  // clear: the file is read-only
constexpr std::uint16_t mode_permissions = 0x01ff;

struct file_status {
  std::uint16_t mode = 0;  // one type bit above, plus the nine permission bits
  std::uint64_t size = 0;
  std::uint64_t dev = 0, ino = 0;  // together: which file this is
  std::uint64_t nlink = 0;         // number of names (hard links) of the file
};

// The mode word for a POSIX st_mode: type bit for directory, regular file or
// FIFO, mode_device for anything else (links, devices, sockets), plus st_mode's
// nine permission bits (never setuid, setgid or sticky).
std::uint16_t mode_word(unsigned posix_mode);

// Status of `path` itself: a symbolic link is reported as a link, never as what
// it points to. Returns 0, or -1 with errno set.
int stat(const char* path, file_status* st);

// True when both records describe one and the same file (device and inode).
bool same_file(const file_status& a, const file_status& b);

}  // namespace platform
