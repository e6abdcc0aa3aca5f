// The command line: switches (/e, /d, /p with the password, /m, /o, /s, /c,
// /? and /h, in either case) and file masks, in any order. The parser turns it
// into the run's options or into a stop; it never prints and never ends the
// process.
#pragma once

#include <variant>

#include "cli/run_options.h"
#include "cli/stop.h"

namespace cli {

// "--help" or "-h" as the only word is the help, "--version" the version;
// anywhere else they are masks. Otherwise words are read from left to right
// and the first one that stops the line decides (a help switch stops it even
// when later words are wrong); after the last word: /c with /m or /o, or with
// "/p -0" and the mask "-" (both would read standard input), is refused as
// "Invalid usage of keys"; then no mask, then no password
// or one that makes no key (cipher/format/key.h: shorter than 4 bytes, or a signed
// byte sum that is not positive), then not
// exactly one of /e and /d. A password from the terminal or a descriptor
// ("/p -", "/p -N") is not read here: it is checked once it has been read, so
// only after the operation. A later /p replaces an earlier password. Every
// password word of argv is overwritten with zero bytes, so that process
// listings no longer show it.
std::variant<RunOptions, Stop> parse_command_line(int argc, char** argv);

}  // namespace cli
