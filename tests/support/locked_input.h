// A job's input opened and locked as a run opens it, for tests that need the
// locked file itself and no reason when there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "files/turn/locked_input.h"
#include "platform/directory.h"

namespace testing_support {

inline std::optional<files::LockedInput> locked_input(const platform::Directory& dir,
                                                      const std::string& name,
                                                      files::WillGoAway will_go_away) {
  files::OpenedInput opened = files::open_and_lock(dir, name, will_go_away);
  files::LockedInput* in = std::get_if<files::LockedInput>(&opened);
  if (!in) return std::nullopt;
  return std::move(*in);
}

}  // namespace testing_support
