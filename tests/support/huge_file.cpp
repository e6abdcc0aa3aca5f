/*
 * Makes huge sparse files and checks files of that size against the same pattern. Writer and
 * checker both take the marker offsets and values from huge_marks and huge_mark_value, so a change
 * there reaches both sides. The check reads in pieces of at most 1 MiB and stops at the first
 * piece that differs.
 */
#include "tests/support/huge_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {

std::string huge_skip_reason(const std::filesystem::path& dir, std::uint64_t need) {
  const char* on = std::getenv("CORVOS2_HUGE_TESTS");
  if (on == nullptr || std::string(on) != "1")
    return "writes several GiB; set CORVOS2_HUGE_TESTS=1 to run (ctest -L huge)";
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return "cannot query free space of " + dir.string();
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free_bytes < need)
    return "needs " + std::to_string(need >> 20) + " MiB free in " + dir.string() + ", has " +
           std::to_string(free_bytes >> 20) + " MiB";
  return "";
}

std::vector<std::uint64_t> huge_marks(std::uint64_t size) {
  const std::uint64_t candidates[] = {0,          1ULL << 31, (1ULL << 31) - 1, (1ULL << 32) - 1,
                                      1ULL << 32, size - 1};
  std::vector<std::uint64_t> m;
  // For size 2^32 this drops the candidate 2^32 and leaves 0, 2^31 - 1, 2^31 and 2^32 - 1, the
  // last one twice until unique() runs. For size 0, size - 1 wraps round and no mark is left.
  for (std::uint64_t at : candidates)
    if (at < size) m.push_back(at);
  std::sort(m.begin(), m.end());
  m.erase(std::unique(m.begin(), m.end()), m.end());
  return m;
}

unsigned char huge_mark_value(std::uint64_t offset) {
  // Offset 0 gives 0x5a and 2^31 gives 0x5a ^ 0x80 = 0xda, so the start of the file repeated at
  // 2^31 is noticed.
  return static_cast<unsigned char>(0x5a ^ (offset >> 24) ^ offset);
}

void make_huge_input(const std::filesystem::path& p, std::uint64_t size) {
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + p.string());
  // Sets the length without writing data; the gaps between markers read as zeros.
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (std::uint64_t at : huge_marks(size)) {
    const unsigned char v = huge_mark_value(at);
    ok = ok && pwrite(fd, &v, 1, static_cast<off_t>(at)) == 1;
  }
  // close() stands first so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + p.string());
}

std::string check_huge_content(const std::filesystem::path& p, std::uint64_t size,
                               bool zeros_only) {
  const int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return "cannot open " + p.string();
  const std::vector<std::uint64_t> marks =
      zeros_only ? std::vector<std::uint64_t>{} : huge_marks(size);
  std::vector<unsigned char> buf(1 << 20);
  const std::vector<unsigned char> zeros(buf.size(), 0);
  std::uint64_t at = 0;
  std::size_t next_mark = 0;
  std::string bad;
  for (ssize_t n; bad.empty() && (n = read(fd, buf.data(), buf.size())) > 0;) {
    const auto len = static_cast<std::size_t>(n);
    // Check and clear the markers in this piece, then the rest must be zeros.
    for (; next_mark < marks.size() && marks[next_mark] < at + len; ++next_mark) {
      // The marks are sorted, so next_mark only moves forward; subtracting the piece's start gives
      // the index in the buffer.
      unsigned char& b = buf[marks[next_mark] - at];
      if (b != huge_mark_value(marks[next_mark]))
        bad = "marker at " + std::to_string(marks[next_mark]) + " differs";
      b = 0;
    }
    if (bad.empty() && std::memcmp(buf.data(), zeros.data(), len) != 0)
      bad = "a byte in [" + std::to_string(at) + ", +" + std::to_string(len) + ") differs";
    at += len;
  }
  close(fd);
  // A read error also ends the loop, and shows up here as too few bytes.
  if (bad.empty() && at != size)
    bad = "holds " + std::to_string(at) + " bytes, not " + std::to_string(size);
  return bad;
}

}  // namespace testing_support
