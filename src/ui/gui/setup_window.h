#pragma once
// The setup dialog's window on the desktop: the template's controls at their
// dialog-unit positions, driven by the toolkit-free logic through DialogView.
#include <exception>
#include <optional>
#include <string>

#include "ui/dialog_view.h"

class wxButton;
class wxDialog;
class wxGauge;
class wxGUIEventLoop;
class wxStaticText;
class wxWindow;

namespace tavo::gui {

class SetupWindow final : public DialogView {
 public:
  // The toolkit's name of the window, by which tools and tests find it.
  static constexpr const char* kWindowName = "tavo-setup";
  // The about item's command; F1 gives it too.
  static constexpr int kAboutCommand = 16;

  SetupWindow();
  ~SetupWindow() override;
  SetupWindow(const SetupWindow&) = delete;
  SetupWindow& operator=(const SetupWindow&) = delete;

  // The parent for boxes asked while the window is on screen; nullptr otherwise.
  wxWindow* BoxParent() const;

  // After a stop signal: ends the window as its Cancel does, unless the run is
  // going on (it then ends by itself, and the window once the run has returned).
  void AnswerStop();

  int RunModal(DialogController& controller) override;
  void EndDialog(int code) override;
  void PostOkClick() override;

  void AddAboutItem(const std::string& text) override;
  void SetCaption(const std::string& text) override;
  std::string Caption() const override;
  void SetText(DialogControl control, const std::string& text) override;
  void ShowControl(DialogControl control, bool shown) override;
  void EnableControl(DialogControl control, bool enabled) override;
  void SetProgressRange(int32_t maximum) override;
  void SetProgressPosition(int32_t position) override;

  void Hide() override;
  bool IsVisible() const override;
  bool Exists() const override;
  void ProcessPendingEvents() override;

 private:
  void CreateControls();
  void BindEvents();
  wxWindow* Control(DialogControl control) const;
  void ApplyProgress();
  void KeepKeyboardAlive();
  // Hands a user action to the controller. An exception must not unwind through
  // the toolkit's C frames: it ends the dialog and RunModal throws it again.
  void Deliver(void (DialogController::*action)());
  void QueueOkClick();

  wxDialog* dialog_ = nullptr;
  wxStaticText* question_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxStaticText* statusCaption_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;

  DialogController* controller_ = nullptr;
  wxGUIEventLoop* loop_ = nullptr;  // set while RunModal's loop runs
  bool exists_ = false;
  std::optional<int> endCode_;
  int delivering_ = 0;  // the controller's calls in progress
  bool stopAnswered_ = false;
  int okClicksBeforeLoop_ = 0;
  unsigned run_ = 0;  // counts the ends of RunModal
  std::exception_ptr failure_;
  std::string aboutText_;
  int32_t range_ = 0;
  int32_t position_ = 0;
};

}  // namespace tavo::gui
