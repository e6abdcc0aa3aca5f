#include "platform/errors.h"

namespace platform {

std::string reason_text(const std::error_code& error) {
  if (!error) return {};
  std::string text = error.message();
  // Some systems' texts end as sentences do, or with a line end.
  text.erase(text.find_last_not_of(". \r\n") + 1);
  return text;
}

}  // namespace platform
