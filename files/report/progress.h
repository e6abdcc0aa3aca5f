// The percentage shown after a conversion label while a long file converts.
// It appears only on a terminal, once the file has taken more than about a
// second, and it is erased before the outcome is printed, so the
// finished line on the screen reads exactly as it would without it.
// Redirected output never contains it.
#pragma once

#include <chrono>
#include <cstdint>

#include "cipher/stream/converter.h"
#include "files/report/sink.h"

namespace files {

class ProgressDisplay {
 public:
  // Watches the conversion of one input of `total` bytes whose label,
  // `label_width` bytes long, has just been printed on `report` and flushed.
  // The percentage is shown only when the report goes to a terminal wide
  // enough for the label and the percentage on one line.
  ProgressDisplay(ReportSink& report, std::uint64_t total, int label_width);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // The callback to hand to the conversion (empty when nothing is shown); it
  // refers to this display, which must outlive the conversion.
  cipher::ProgressCallback callback();

  // Erases the percentage, if one is shown, leaving the cursor right after the
  // label. Call it before printing the outcome.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void report(std::uint64_t done);

  ReportSink& report_;
  bool shows_ = false;  // whether a percentage may appear at all
  std::uint64_t total_ = 0;
  std::uint64_t next_check_ = 0;
  Clock::time_point started_;
  Clock::time_point next_update_;
  int shown_percent_ = -1;  // -1 while nothing is on the screen
};

}  // namespace files
