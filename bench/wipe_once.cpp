// Wipes one file exactly as a /m run does (its name removed first, then zeros
// over its whole length through the open file, one sync at the end), so that
// compare.sh can time the wipe on its own against dd. Usage: corvos2_wipe FILE
#include <string>
#include <variant>

#include "files/commit_steps/wipe.h"
#include "files/turn/locked_input.h"
#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/path.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = argv[1];
  const std::size_t split = platform::dir_part_length(path);
  const platform::Directory dir = platform::open_directory(path.substr(0, split)).value_or({});
  if (!dir) return 1;
  const std::string name = path.substr(split);
  files::OpenedInput opened = files::open_and_lock(dir, name, files::WillGoAway::yes);
  const files::LockedInput* const input = std::get_if<files::LockedInput>(&opened);
  if (!input || files::check_wipe(*input) != files::WipeCheck::may_wipe) return 1;
  if (platform::remove_unless_read_only(dir, name, input->before.id) != platform::Removal::removed)
    return 1;
  if (files::write_zeros_unnamed(*input) != files::Wiped::all) return 1;
  return platform::sync(input->fd) ? 1 : 0;
}
