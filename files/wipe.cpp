#include "files/wipe.h"

#include <algorithm>
#include <cstdint>

namespace files {

namespace {

bool write_zeros(const platform::Fd& fd, std::uint64_t length) {
  // Zero-initialised, so it costs no allocation that could fail mid-removal.
  static const char zeros[wipe_piece] = {};
  if (platform::seek_to_start(fd) != 0) return false;
  while (length > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, wipe_piece));
    if (platform::write_all(fd, zeros, piece) != 0) return false;
    length -= piece;
  }
  return platform::sync(fd) == 0;
}

Wiped report(Wiped result, Console& console) {
  console.outcome(result == Wiped::all);
  return result;
}

}  // namespace

Wiped wipe_file(const LockedInput& input, std::string_view path, Console& console) {
  console.clean_label(path);
  // The wipe's writes and sync may take long: its label shows first.
  console.flush();
  if (!input.writable || input.before.read_only()) {
    console.error_cannot_open_wiped_file();
    return Wiped::nothing;
  }
  // Bytes written since the conversion would be lost unconverted.
  if (!unchanged(input, input.before.size)) return report(Wiped::input_changed, console);
  // Overwriting a file that has another name would destroy that file's content.
  if (input.before.links != 1) return report(Wiped::nothing, console);
  return report(write_zeros(input.fd, input.before.size) ? Wiped::all : Wiped::partly, console);
}

}  // namespace files
