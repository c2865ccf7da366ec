// The engine's senders to the setup dialog and to the run's watcher.
#include "common/run_progress.h"
#include "engine/install_helper.h"
#include "ui/status_window.h"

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

void CInstallHelper::Report(const std::function<void(RunProgress&)>& event) {
  if (progress == nullptr) return;
  event(*progress);
  const std::string note = progress->TakeLogNote();
  if (!note.empty()) WriteLog(note, LogEndLine | LogFlush);
}

}  // namespace tavo
