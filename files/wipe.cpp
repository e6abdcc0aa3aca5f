#include "files/wipe.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/streams.h"

namespace files {

namespace {

int write_zeros(platform::Fd& fd, std::uint64_t length) {
  static std::vector<char> zeros;
  if (zeros.empty()) {
    try {
      zeros.assign(wipe_piece, 0);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  while (length > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, wipe_piece));
    if (platform::write_all(fd, zeros.data(), piece) != 0) return -1;
    length -= piece;
  }
  return 0;
}

}  // namespace

int clean_file(const char* path, const platform::file_status& converted, Console& console) {
  console.clean_label(path);
  platform::Fd fd = platform::open_for_update(path);
  platform::file_status st;
  if (!fd || platform::fstat(fd, &st) != 0 || !(st.mode & platform::mode_regular) ||
      !platform::same_file(st, converted)) {
    console.error_cannot_open_wiped_file();
    return -1;
  }
  // Overwriting a file that has another name would destroy that file's content.
  const bool ok =
      st.nlink == 1 && write_zeros(fd, st.size) == 0 && platform::sync(fd) == 0 && fd.close() == 0;
  console.outcome(ok);
  return ok ? 0 : -1;
}

}  // namespace files
