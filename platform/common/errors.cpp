#include "platform/errors.h"

namespace platform {

std::string reason_text(const std::error_code& error) {
  if (!error) return {};
  std::string text = error.message();
  // Some systems' texts end as sentences do, or with a line end.
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace platform
