#include "files/progress.h"

#include "platform/terminal.h"

namespace files {

namespace {

// Short conversions finish before anything appears; long ones update a few
// times a second, which a terminal draws without flicker.
constexpr auto show_after = std::chrono::seconds(1);
constexpr auto update_every = std::chrono::milliseconds(200);
// The clock is read once per this many bytes, not once per block.
constexpr std::uint64_t check_every = 1 << 20;
// Terminals without a reported size are taken as the classic 80 columns.
constexpr int default_columns = 80;

}  // namespace

ProgressDisplay::ProgressDisplay(Console& console, std::uint64_t total, int label_width)
    : console_(console), total_(total) {
  if (total == 0 || !console.on_terminal()) return;
  int columns = platform::terminal_columns();
  if (columns <= 0) columns = default_columns;
  // Backspaces cannot climb back over a wrapped line, so a label that leaves
  // no room on its line gets no percentage.
  if (label_width + Console::percentage_width >= columns) return;
  shows_ = true;
  started_ = Clock::now();
  next_update_ = started_;
}

cipher::ProgressCallback ProgressDisplay::callback() {
  if (!shows_) return {};
  return [this](std::uint64_t done) { report(done); };
}

void ProgressDisplay::report(std::uint64_t done) {
  if (done < next_check_) return;
  next_check_ = done + check_every;
  const auto now = Clock::now();
  if (now - started_ < show_after || now < next_update_) return;
  next_update_ = now + update_every;
  // A file that grew while it converts would pass 100%.
  const int percent = done >= total_ ? 100 : static_cast<int>(done * 100 / total_);
  if (percent == shown_percent_) return;
  if (shown_percent_ >= 0) console_.back_over_percentage();
  console_.percentage(percent);
  shown_percent_ = percent;
}

void ProgressDisplay::finish() {
  if (shown_percent_ < 0) return;
  console_.erase_percentage();
  shown_percent_ = -1;
}

}  // namespace files
