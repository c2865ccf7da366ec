#pragma once
// The about box on the desktop, laid out as its 235 by 55 dialog-unit template.
#include <string>
#include <vector>

class wxWindow;

namespace tavo::gui {

// Shows `lines` (the version line first) under `caption` until the user closes it.
void ShowAboutBox(wxWindow* parent, const std::string& caption,
                  const std::vector<std::string>& lines);

}  // namespace tavo::gui
