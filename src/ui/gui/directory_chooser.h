#pragma once
// The disc chooser on the desktop: starts in the given directory, shows the
// caller's title as its prompt, and closes with OK only on a directory that holds
// the named cabinet (the host's rule); otherwise it says so and stays open.
#include <optional>
#include <string>

class wxWindow;

namespace tavo {
class GuiModuleHost;
}

namespace tavo::gui {

// The toolkit's name of the chooser's path field, by which tools and tests find it.
inline constexpr const char* kChooserPathName = "tavo-chooser-path";
// And of its field that shows the cabinet looked for.
inline constexpr const char* kChooserFileName = "tavo-chooser-file";

// The accepted directory with one trailing separator; nullopt when the user cancels.
std::optional<std::string> ChooseDiscDirectory(wxWindow* parent, const GuiModuleHost& host,
                                               const std::string& title,
                                               const std::string& startDir,
                                               const std::string& fileName);

}  // namespace tavo::gui
