// The engine's two senders to the setup dialog.
#include "common/status_window.h"
#include "engine/install_helper.h"

namespace tavo {
namespace {

// A silent run hides the dialog; it is then never asked anything.
bool DialogShown(bool silent, const StatusWindow* window) {
  return !silent && window != nullptr && window->Exists() && window->Visible();
}

}  // namespace

// A cancel confirmed while the dialog is pumped stops the run at its next file or
// command, so that a user who cancels between control commands is heard.
void CInstallHelper::PumpDialog() {
  if (DialogShown(silent, statusWindow) && statusWindow->Pump()) abortRequested = true;
}

bool CInstallHelper::Aborting() {
  if (!abortRequested && platform().stop.Requested()) abortRequested = true;
  return abortRequested;
}

void CInstallHelper::ShowExecuteText(const std::string* text) {
  if (!DialogShown(silent, statusWindow)) return;
  statusWindow->Execute(text);
  if (statusWindow->Pump()) abortRequested = true;
}

}  // namespace tavo
