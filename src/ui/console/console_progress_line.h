#pragma once
// The one-line picture of the setup dialog's progress bar and status line:
// "[#####...............]  25%  1234/4936  data/x.mdb".
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

struct ProgressLineState {
  bool barShown = false;  // a range has been set and the bar is not hidden
  int32_t maximum = 0;
  int32_t position = 0;
  std::string status;  // the status line's text; empty when hidden
};

// The line for a terminal of `columns` columns: it fills at most columns - 1, so
// the cursor never wraps. A long status text keeps its end ("...\sub\file.mdb").
std::string FormatProgressLine(const ProgressLineState& state, int columns);

// What a redraw must follow at once: the percentage shown (-1 without a bar).
int ProgressMilestone(const ProgressLineState& state);

// Control characters (the tab of "\texecute : %s") as blanks, outer blanks removed.
std::string StatusDisplayText(std::string_view text);

}  // namespace tavo
