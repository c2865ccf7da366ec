#pragma once
// The setup dialog on a terminal. It prints its caption and question when it first
// appears and asks for its buttons by key ("[O]K / [C]ancel > "); the progress bar
// and status line share one line that is rewritten in place; Ctrl+C stands for the
// Cancel button. Hidden controls are not offered, disabled ones are not taken.
// Typed keys are echoed only while a question is asked; the progress line follows
// the terminal's width when it changes.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/console/console_interrupt.h"
#include "ui/console/console_progress_line.h"
#include "ui/console/console_prompt.h"
#include "ui/dialog_view.h"

namespace tavo {

class ConsoleTerminal;
class ConsoleUserInterface;

class ConsoleDialogView final : public DialogView {
 public:
  ConsoleDialogView(ConsoleTerminal& terminal, ConsoleUserInterface& ui);

  int RunModal(DialogController& controller) override;
  void EndDialog(int code) override;
  void PostOkClick() override { okPosted_ = true; }

  void AddAboutItem(const std::string& text) override { aboutItem_ = text; }
  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  void SetText(DialogControl control, const std::string& text) override;
  void ShowControl(DialogControl control, bool shown) override;
  void EnableControl(DialogControl control, bool enabled) override;
  void SetProgressRange(int32_t maximum) override;
  void SetProgressPosition(int32_t position) override;

  void Hide() override;
  bool IsVisible() const override { return exists_ && visible_; }
  bool Exists() const override { return exists_; }

  void ProcessPendingEvents() override;

 private:
  enum class Action { kOk, kCancel, kAbout };
  struct Control {
    std::string text;
    bool shown = true;
    bool enabled = true;
  };
  struct Offer {
    std::vector<Action> actions;
    std::vector<PromptChoice> choices;
    size_t buttons = 0;  // choices that are buttons (the about item is not)
  };

  Control& ControlOf(DialogControl control) { return controls_[control]; }
  bool Clickable(DialogControl button);
  // Output goes to the terminal only while the window is shown and opened.
  bool Showing() const { return exists_ && visible_ && opened_; }
  void Appear();
  void PrintQuestion();
  Offer CurrentOffer();
  void AwaitUserAction();
  void Perform(Action action);
  // The Cancel button, Ctrl+C or the end of the input.
  void Cancel();
  void HandleTypedLine(const std::string& line);
  ProgressLineState ProgressState();
  void UpdateStatusLine();
  void RedrawForNewWidth();
  void Finish();

  ConsoleTerminal& terminal_;
  ConsoleUserInterface& ui_;
  DialogController* controller_ = nullptr;
  std::map<DialogControl, Control> controls_;
  std::string caption_;
  std::string aboutItem_;
  bool exists_ = false;
  bool visible_ = false;
  bool opened_ = false;    // OnInitDialog has returned
  bool appeared_ = false;  // the caption has been printed
  bool ended_ = false;
  int endCode_ = 0;
  bool okPosted_ = false;
  std::string printedQuestion_;
  bool rangeSet_ = false;
  int32_t maximum_ = 0;
  int32_t position_ = 0;
  std::chrono::steady_clock::time_point rangeSetAt_{};
  int drawnMilestone_ = -2;
  int drawnColumns_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::optional<InterruptCatcher> interrupts_;
};

}  // namespace tavo
