#pragma once
// The engine's line to the setup dialog: whether there is one to ask, the window
// that shows the run, and the user's or a stop signal's request to end it.
#include <string>

#include "platform/platform.h"

namespace tavo {

class StatusWindow;

class DialogProtocol {
 public:
  explicit DialogProtocol(const Platform& platform) : platform_(platform) {}

  void PumpDialog();
  void ShowExecuteText(const std::string* text);
  // True once the user cancelled or a stop signal arrived (which it then records
  // as an abort request); the checks that end a run early ask this.
  bool Aborting();

  bool Silent() const { return silent_; }
  void SetSilent(bool silent) { silent_ = silent; }
  StatusWindow* Window() const { return statusWindow_; }
  void SetWindow(StatusWindow* window) { statusWindow_ = window; }
  bool AbortRequested() const { return abortRequested_; }
  void SetAbortRequested(bool requested) { abortRequested_ = requested; }

 private:
  const Platform& platform_;
  StatusWindow* statusWindow_ = nullptr;
  bool silent_ = false;
  bool abortRequested_ = false;
};

}  // namespace tavo
