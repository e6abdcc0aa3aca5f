// Why an input could not be opened, the same on every system.
#include "platform/directory_entries.h"

#include "platform/common/system_calls.h"

namespace platform {

Fd open_input(const Directory& dir, const std::string& name, bool for_update,
              std::error_code& error) {
  Fd fd = open_input(dir, name, for_update);
  error = fd ? std::error_code() : last_error();
  return fd;
}

}  // namespace platform
