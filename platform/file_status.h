// File status as the rest of the program sees it: what kind of file a name
// holds, its permission bits, size, times, owner and identity.
#pragma once

#include <cstdint>

namespace platform {

enum class FileKind { regular, directory, other };  // other: links, FIFOs, devices, sockets

// Which file this is: two names with equal identities are one file.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

struct Timestamp {
  std::int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const Timestamp&) const = default;
};

struct FileStatus {
  FileKind kind = FileKind::other;
  unsigned permissions = 0;  // the nine bits rwxrwxrwx; never setuid, setgid or sticky
  std::uint64_t size = 0;
  Timestamp accessed;           // of the last read
  Timestamp modified, changed;  // of the content; of the content or the status
  std::uint32_t owner = 0, group = 0;
  FileId id;
  std::uint64_t links = 0;  // number of names (hard links) of the file

  // The owner's write bit is the read-only attribute: clear, the file is
  // neither written nor deleted by this program, not even by root.
  bool read_only() const { return (permissions & 0200) == 0; }
};

// True when `now` shows no change since `before`: same size, same
// modification and change times. A file written meanwhile differs in one.
bool unchanged_since(const FileStatus& before, const FileStatus& now);

// The legacy 16-bit mode word, for the one text that prints it: type bit
// 0x8000 for a regular file, 0x4000 for a directory, 0x2000 for anything else,
// plus the nine permission bits. A writable regular file 0700 gives 0x81c0.
std::uint16_t legacy_mode_word(const FileStatus& st);

}  // namespace platform
