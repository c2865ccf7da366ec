// The engine's two senders to the setup dialog.
#include "engine/install_helper.h"
#include "ui/status_window.h"

namespace tavo {
namespace {

// A silent run hides the dialog; it is then never asked anything.
bool DialogShown(bool silent, const StatusWindow* window) {
  return !silent && window != nullptr && window->Exists() && window->Visible();
}

}  // namespace

void CInstallHelper::PumpDialog() {
  // The cancel answer is not taken here: progress reports and process waits carry it.
  if (DialogShown(silent, statusWindow)) statusWindow->Pump();
}

void CInstallHelper::ShowExecuteText(const std::string* text) {
  if (!DialogShown(silent, statusWindow)) return;
  statusWindow->Execute(text);
  statusWindow->Pump();
}

}  // namespace tavo
