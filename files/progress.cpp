#include "files/progress.h"

#include <chrono>
#include <utility>

#include "platform/terminal.h"

namespace files {

namespace {

using Clock = std::chrono::steady_clock;

// Short conversions finish before anything appears; long ones update a few
// times a second, which a terminal draws without flicker.
constexpr auto show_after = std::chrono::seconds(1);
constexpr auto update_every = std::chrono::milliseconds(200);
// The clock is read once per this many bytes, not once per block.
constexpr std::uint64_t check_every = 1 << 20;
// Terminals without a reported size are taken as the classic 80 columns.
constexpr int default_columns = 80;

// The conversion in hand.
Console* shown_on = nullptr;
std::uint64_t total_bytes = 0;
std::uint64_t next_check = 0;
Clock::time_point started;
Clock::time_point next_update;
int shown_percent = -1;  // -1 while nothing is on the screen

void on_progress(std::uint64_t done) {
  if (done < next_check) return;
  next_check = done + check_every;
  const auto now = Clock::now();
  if (now - started < show_after || now < next_update) return;
  next_update = now + update_every;
  // A file that grew while it converts would pass 100%.
  const int percent = done >= total_bytes ? 100 : static_cast<int>(done * 100 / total_bytes);
  if (percent == shown_percent) return;
  if (shown_percent >= 0) shown_on->back_over_percentage();
  shown_on->percentage(percent);
  shown_percent = percent;
}

}  // namespace

cipher::ProgressCallback progress_begin(Console& console, std::uint64_t total, int label_width,
                                        cipher::ProgressCallback watcher) {
  shown_percent = -1;
  // Where standard output goes does not change during a run: asked once.
  static const bool on_terminal = platform::stdout_is_terminal();
  if (total == 0 || !on_terminal) return watcher;
  int columns = platform::terminal_columns();
  if (columns <= 0) columns = default_columns;
  // Backspaces cannot climb back over a wrapped line, so a label that leaves
  // no room on its line gets no percentage.
  if (label_width + Console::percentage_width >= columns) return watcher;
  shown_on = &console;
  total_bytes = total;
  next_check = 0;
  started = Clock::now();
  next_update = started;
  return [watcher = std::move(watcher)](std::uint64_t done) {
    if (watcher) watcher(done);
    on_progress(done);
  };
}

void progress_end() {
  if (shown_percent < 0) return;
  shown_on->erase_percentage();
  shown_percent = -1;
}

}  // namespace files
