// Wipes one file exactly as a /m or /o run does (zeros over its whole length,
// one sync at the end), so that compare.sh can time the wipe on its own
// against dd. Usage: corvos2_wipe FILE
#include <string>

#include "files/console.h"
#include "files/locked_input.h"
#include "files/wipe.h"
#include "platform/directory.h"
#include "platform/path.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = argv[1];
  const std::size_t split = platform::dir_part_length(path);
  const platform::Directory dir = platform::open_directory(path.substr(0, split));
  if (!dir) return 1;
  const auto input = files::open_locked_input(dir, path.substr(split), true);
  if (!input) return 1;
  std::string printed;
  files::Console console(&printed);
  return files::wipe_file(*input, path, console) == files::Wiped::all ? 0 : 1;
}
