// The percentage shown after a conversion label while a long file converts.
// It appears only when standard output is a terminal and the file has taken
// more than about a second, and it is erased before the outcome is printed, so
// the finished line on the screen reads exactly as it would without it.
// Redirected output never contains it.
#pragma once

#include <cstdint>

#include "cipher/converter.h"
#include "files/console.h"

namespace files {

// Starts watching the conversion of one input of `total` bytes whose label,
// `label_width` bytes long, has just been printed on `console` and flushed;
// the percentage goes to `console` too, which must outlive progress_end.
// Returns the callback to hand to the conversion: it shows the percentage when
// standard output is a terminal wide enough for the label and the percentage
// on one line, and calls `watcher` (when set) in any case.
cipher::ProgressCallback progress_begin(Console& console, std::uint64_t total, int label_width,
                                        cipher::ProgressCallback watcher = {});

// Erases the percentage, if one is shown, leaving the cursor right after the
// label. Call it before
// printing the outcome; calling it without progress_begin does nothing.
void progress_end();

}  // namespace files
