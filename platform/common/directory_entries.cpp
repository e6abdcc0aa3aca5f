// Opening an input when no one asks why it failed, the same on every system.
#include "platform/directory_entries.h"

namespace platform {

Fd open_input(const Directory& dir, const std::string& name, bool for_update) {
  std::error_code unused;
  return open_input(dir, name, for_update, unused);
}

}  // namespace platform
