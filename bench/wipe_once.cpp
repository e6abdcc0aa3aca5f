// Wipes one file exactly as a /m or /o run does (zeros over its whole length,
// one sync at the end), so that compare.sh can time the wipe on its own
// against dd. Usage: corvos2_wipe FILE
#include <cstdio>

#include "files/console.h"
#include "files/wipe.h"
#include "platform/file_status.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::file_status st;
  if (platform::stat(argv[1], &st) != 0) return 1;
  files::Console console(stdout);
  return files::clean_file(argv[1], st, console) == 0 ? 0 : 1;
}
