#include "platform/file_status.h"

namespace platform {

bool unchanged_since(const FileStatus& before, const FileStatus& now) {
  return before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}

// The bits are those the C library's stat reports on Windows (0666, or 0444
// for a read-only file), so a writable file gives 0x81b6.
std::uint16_t legacy_mode_word(const FileStatus& st) {
  std::uint16_t type = 0x2000;
  if (st.kind == FileKind::regular) type = 0x8000;
  if (st.kind == FileKind::directory) type = 0x4000;
  return static_cast<std::uint16_t>(type | (st.permissions & 0777));
}

}  // namespace platform
