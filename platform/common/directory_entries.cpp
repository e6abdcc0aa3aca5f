// Opening an input when no one asks why it failed, and what must hold before
// a locked file goes, the same on every system.
#include "platform/directory_entries.h"

#include "platform/common/removal_check.h"

namespace platform {

std::optional<Removal> removal_refused(const FileStatus& st, const FileId& expected) {
  if (st.kind != FileKind::regular || !(st.id == expected)) return Removal::not_that_file;
  if (st.read_only()) return Removal::read_only;
  return std::nullopt;
}

}  // namespace platform
