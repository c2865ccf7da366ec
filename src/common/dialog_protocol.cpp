// The engine's two senders to the setup dialog.
#include "common/dialog_protocol.h"

#include "common/status_window.h"

namespace tavo {
namespace {

// A silent run hides the dialog; it is then never asked anything.
bool DialogShown(bool silent, const StatusWindow* window) {
  return !silent && window != nullptr && window->Exists() && window->Visible();
}

}  // namespace

// A cancel confirmed while the dialog is pumped stops the run at its next file or
// command, so that a user who cancels between control commands is heard.
void DialogProtocol::PumpDialog() {
  if (DialogShown(silent_, statusWindow_) && statusWindow_->Pump()) abortRequested_ = true;
}

bool DialogProtocol::Aborting() {
  if (!abortRequested_ && platform_.stop.Requested()) abortRequested_ = true;
  return abortRequested_;
}

void DialogProtocol::ShowExecuteText(const std::string* text) {
  if (!DialogShown(silent_, statusWindow_)) return;
  statusWindow_->Execute(text);
  if (statusWindow_->Pump()) abortRequested_ = true;
}

}  // namespace tavo
