#pragma once
// A dialog view that records what the logic shows and plays the user's clicks
// from a script.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog_view.h"
#include "ui/front_end.h"

namespace tavo::test {

class FakeDialogView : public DialogView {
 public:
  enum class Click { kOk, kCancel, kAbout };
  // Clicks the user makes while the dialog waits, in order; when they run out the
  // dialog is closed as the window manager would (a Cancel).
  std::deque<Click> clicks;
  // Runs inside ProcessPendingEvents, nested in the run (e.g. a Cancel click).
  std::function<void(DialogController&)> onEvents;

  std::map<DialogControl, std::string> texts;
  std::map<DialogControl, bool> shown;
  std::map<DialogControl, bool> enabled;
  std::vector<std::string> aboutItems;
  std::string caption;
  RunDetails details;
  int32_t progressMaximum = -1;
  std::vector<int32_t> positions;
  ByteProgress bytes{-1, -1};  // as the logic had it at the last position
  bool hidden = false;
  bool exists = false;
  int endCode = 0;
  int eventRounds = 0;
  // The texts of the status line in the order they were set.
  std::vector<std::string> statusLines;

  int RunModal(DialogController& controller) override {
    controller_ = &controller;
    exists = true;
    controller.OnInitDialog();
    details = controller.Details();
    while (!ended_) {
      if (okPosted_) {
        okPosted_ = false;
        controller.OnOk();
        continue;
      }
      const Click click = clicks.empty() ? Click::kCancel : clicks.front();
      if (!clicks.empty()) clicks.pop_front();
      if (click == Click::kOk) controller.OnOk();
      if (click == Click::kCancel) controller.OnCancel();
      if (click == Click::kAbout) controller.OnAbout();
    }
    exists = false;
    controller_ = nullptr;
    return endCode;
  }
  void EndDialog(int code) override {
    if (ended_) return;
    ended_ = true;
    endCode = code;
  }
  void PostOkClick() override { okPosted_ = true; }
  void AddAboutItem(const std::string& text) override { aboutItems.push_back(text); }
  void SetCaption(const std::string& text) override { caption = text; }
  std::string Caption() const override { return caption; }
  void SetText(DialogControl control, const std::string& text) override {
    texts[control] = text;
    if (control == DialogControl::kStatusLine) statusLines.push_back(text);
  }
  void ShowControl(DialogControl control, bool show) override { shown[control] = show; }
  void EnableControl(DialogControl control, bool enable) override { enabled[control] = enable; }
  void SetProgressRange(int32_t maximum) override { progressMaximum = maximum; }
  void SetProgressPosition(int32_t position) override {
    positions.push_back(position);
    if (controller_ != nullptr) bytes = controller_->Bytes();
  }
  void Hide() override { hidden = true; }
  bool IsVisible() const override { return exists && !hidden; }
  bool Exists() const override { return exists; }
  void ProcessPendingEvents() override {
    ++eventRounds;
    if (onEvents && controller_ != nullptr) onEvents(*controller_);
  }

 private:
  DialogController* controller_ = nullptr;
  bool okPosted_ = false;
  bool ended_ = false;
};

// The fake view with the questions answered by a fake user interface.
class FakeFrontEnd : public FrontEnd {
 public:
  explicit FakeFrontEnd(UserInterface& ui) : ui_(ui) {}
  DialogView& View() override { return view; }
  UserInterface& Ui() override { return ui_; }
  FakeDialogView view;

 private:
  UserInterface& ui_;
};

}  // namespace tavo::test
