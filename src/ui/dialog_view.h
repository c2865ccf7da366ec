#pragma once
// The setup dialog's window as its logic sees it. Each front end (a desktop window,
// a terminal, none at all) implements it; the logic (CSetupDlg) never touches a
// toolkit.
#include <cstdint>
#include <string>

namespace tavo {

// Controls of the dialog, by their template ids.
enum class DialogControl : int {
  kOkButton = 1004,
  kCancelButton = 2,
  kProgressBar = 1000,
  kStatusLine = 1001,
  kQuestionText = 1002,
  kStatusCaption = 1005,
};

// What a run works on, for a front end that says so before it asks to start.
struct RunDetails {
  std::string medium;       // the medium's directory
  std::string productDir;   // where the data go
  std::string dataVersion;  // the version of the medium's data
};

// Bytes of the files extracted so far and of all; 0 of 0 while not known.
struct ByteProgress {
  int64_t done = 0;
  int64_t total = 0;
};

// What the user does to the dialog; the view calls these from its event loop
// (and from ProcessPendingEvents, so they may run nested inside OnOk).
class DialogController {
 public:
  virtual ~DialogController() = default;
  // Once, when the window is about to be shown.
  virtual void OnInitDialog() = 0;
  virtual void OnOk() = 0;
  // The Cancel button, closing the window, or Ctrl+C on a terminal.
  virtual void OnCancel() = 0;
  // The about item of the window's menu.
  virtual void OnAbout() = 0;

  // Asked by a view that has room for them (a terminal); last, so that a view built
  // before them still calls the ones above correctly.
  virtual RunDetails Details() const { return {}; }
  virtual ByteProgress Bytes() const { return {}; }
};

// Dialog results of RunModal.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancelled = 2;

class DialogView {
 public:
  virtual ~DialogView() = default;

  // Shows the window and runs its modal loop: calls controller.OnInitDialog()
  // first, then hands the user's actions to the controller until EndDialog.
  // Answers the code given to EndDialog.
  virtual int RunModal(DialogController& controller) = 0;
  // Makes RunModal return `code` once the current handler has returned.
  virtual void EndDialog(int code) = 0;
  // Queues a click on OK that the modal loop delivers when it runs.
  virtual void PostOkClick() = 0;

  // Adds the about item (with this text) to the window's menu.
  virtual void AddAboutItem(const std::string& text) = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetText(DialogControl control, const std::string& text) = 0;
  virtual void ShowControl(DialogControl control, bool shown) = 0;
  virtual void EnableControl(DialogControl control, bool enabled) = 0;
  // The progress bar runs from 0 to `maximum`.
  virtual void SetProgressRange(int32_t maximum) = 0;
  virtual void SetProgressPosition(int32_t position) = 0;

  // Hides the whole window (silent runs); it still exists.
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  // True between RunModal's start and its return.
  virtual bool Exists() const = 0;

  // Handles the events waiting now, without waiting for more (repaints, clicks,
  // a Ctrl+C), calling the controller for the user's actions.
  virtual void ProcessPendingEvents() = 0;
};

}  // namespace tavo
