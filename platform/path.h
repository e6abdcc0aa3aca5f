// Path spelling shared by the whole program. Paths are written as on the
// legacy system the encoded files come from, where both "\" and "/" separate
// directories; they are printed exactly as typed and turned into the system's
// spelling only at the moment the operating system is called.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Length of the directory part of `path`: everything up to and including its
// last "\" or "/" (whichever comes last), 0 when it has neither. The rest of
// the path is its name. "d\x" -> 2, "a/b\c" -> 4, "\x" -> 1, "x" -> 0,
// "C:x" -> 0 on Linux, where a drive prefix is an ordinary part of the name;
// on Windows it belongs to the directory part: "C:x" -> 2.
std::size_t dir_part_length(std::string_view path);

// `path` with every "\" turned into "/", as the operating system wants it.
std::string os_path(std::string_view path);

}  // namespace platform
