#pragma once
// Which front end a start gets.
#include <optional>
#include <string>

#include "ui/front_end.h"

namespace tavo {

struct FrontEndSituation {
  bool silent = false;                // /S
  bool run = false;                   // /R
  std::optional<std::string> forced;  // TAVO_UI
  bool display = false;               // DISPLAY or WAYLAND_DISPLAY set
  bool terminal = false;              // a user can answer on standard input
};

// nullopt when the start needs a user and there is none to ask. TAVO_UI ("gui",
// "console", "none") wins; otherwise a silent run shows nothing, and others get the
// window when there is a display, else the terminal; run mode without either runs
// with nothing shown.
std::optional<FrontEndKind> ChooseFrontEnd(const FrontEndSituation& situation);

// TAVO_UI names a front end ChooseFrontEnd knows.
bool IsFrontEndName(const std::string& name);

}  // namespace tavo
