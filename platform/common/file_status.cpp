// The parts of a file's status that read the same on every system.
#include "platform/file_status.h"

namespace platform {

bool unchanged_since(const FileStatus& before, const FileStatus& now) {
  return before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}

// Windows reports the bits its C library's stat gives (0666, or 0444 for a
// read-only file), so a writable file there gives 0x81b6.
std::uint16_t legacy_mode_word(const FileStatus& st) {
  std::uint16_t type = 0x2000;
  if (st.kind == FileKind::regular) type = 0x8000;
  if (st.kind == FileKind::directory) type = 0x4000;
  return static_cast<std::uint16_t>(type | (st.permissions & 0777));
}

}  // namespace platform
