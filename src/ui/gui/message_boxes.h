#pragma once
// Message boxes on the desktop, with the button and icon styles of
// ui/user_interface.h and its answer ids.
#include <string>

class wxWindow;

namespace tavo::gui {

// Shows a box over `parent` (nullptr: none) and answers the button pressed. A box
// closed without a button answers what its style's cancel does: Cancel where
// there is one, No for Yes/No, Abort for Abort/Retry/Ignore, OK for OK alone.
int ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption,
                   unsigned style);

// Asks whether to restart the computer now; true for Yes.
bool AskRestart(wxWindow* parent);

}  // namespace tavo::gui
