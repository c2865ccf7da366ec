#pragma once
// The one-line picture of the setup dialog's progress bar and status line:
// "[#####...............]  25%  1234/4936  3.1/12.4 MB  1.0 MB/s  0:09 left  data/x.mdb".
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

struct ProgressLineState {
  bool barShown = false;  // a range has been set and the bar is not hidden
  int32_t maximum = 0;
  int32_t position = 0;
  std::string status;  // the status line's text; empty when hidden
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;               // 0: not known
  std::chrono::milliseconds elapsed{};  // since the extraction began
};

// The line for a terminal of `columns` columns: it fills at most columns - 1, so
// the cursor never wraps. A long status text keeps its end ("...\sub\file.mdb").
// Bytes show once their total is known, throughput and time left after the first
// second; where room is short, the time left goes last, then the bytes, the status
// text and the throughput before them.
std::string FormatProgressLine(const ProgressLineState& state, int columns);

// What a redraw must follow at once: the percentage shown (-1 without a bar).
int ProgressMilestone(const ProgressLineState& state);

// Control characters (the tab of "\texecute : %s") as blanks, outer blanks removed.
std::string StatusDisplayText(std::string_view text);

}  // namespace tavo
