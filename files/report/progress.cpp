#include "files/report/progress.h"

#include <cstdio>
#include <string>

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

constexpr int percentage_width = 5;  // " 42%"

void show_percentage(ReportSink& report, int percent) {
  char text[16];
  std::snprintf(text, sizeof text, " %3d%%", percent);
  report.write(text);
  report.flush();
}

void back_over_percentage(ReportSink& report) { report.write(std::string(percentage_width, '\b')); }

// Back over it, blanks, back again: the cursor right after the label.
void erase_percentage(ReportSink& report) {
  const std::string back(percentage_width, '\b');
  report.write(back + std::string(percentage_width, ' ') + back);
  report.flush();
}

}  // namespace

ProgressDisplay::ProgressDisplay(ReportSink& report, std::uint64_t total, int label_width)
    : report_(report), total_(total) {
  // Lines gathered to be shown later would show a stale percentage.
  if (total == 0 || !report.on_terminal() || !report.shows_at_once()) return;
  int columns = platform::terminal_columns();
  if (columns <= 0) columns = default_columns;
  // Backspaces cannot climb back over a wrapped line, so a label that leaves
  // no room on its line gets no percentage.
  if (label_width + percentage_width >= columns) return;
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
  if (shown_percent_ >= 0) back_over_percentage(report_);
  show_percentage(report_, percent);
  shown_percent_ = percent;
}

void ProgressDisplay::finish() {
  if (shown_percent_ < 0) return;
  erase_percentage(report_);
  shown_percent_ = -1;
}

}  // namespace files
