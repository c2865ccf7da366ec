#include "ui/console/console_dialog_view.h"

#include "platform/text.h"
#include "ui/console/console_terminal.h"
#include "ui/console/console_texts.h"
#include "ui/console/console_user_interface.h"

namespace tavo {
namespace {

// A status text that changes with every file is redrawn at most this often; a new
// percentage is drawn at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string LabelOr(const std::string& text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

ConsoleDialogView::ConsoleDialogView(ConsoleTerminal& terminal, ConsoleUserInterface& ui)
    : terminal_(terminal), ui_(ui) {}

int ConsoleDialogView::RunModal(DialogController& controller) {
  controller_ = &controller;
  exists_ = true;
  visible_ = true;
  opened_ = false;
  appeared_ = false;
  ended_ = false;
  endCode_ = 0;
  okPosted_ = false;
  printedQuestion_.clear();
  rangeSet_ = false;
  drawnMilestone_ = -2;
  interrupts_.emplace();
  terminal_.QuietInput(true);
  struct Closing {
    ConsoleDialogView& view;
    ~Closing() { view.Finish(); }
  } closing{*this};

  controller.OnInitDialog();
  opened_ = true;
  while (!ended_) {
    if (okPosted_) {
      okPosted_ = false;
      controller.OnOk();
      continue;
    }
    AwaitUserAction();
  }
  return endCode_;
}

void ConsoleDialogView::Finish() {
  if (Showing()) {
    terminal_.EndStatusLine();
  } else {
    terminal_.DropStatusLine();
  }
  interrupts_.reset();
  terminal_.QuietInput(false);
  exists_ = false;
  visible_ = false;
  opened_ = false;
  okPosted_ = false;
  controller_ = nullptr;
}

void ConsoleDialogView::EndDialog(int code) {
  ended_ = true;
  endCode_ = code;
}

void ConsoleDialogView::SetText(DialogControl control, const std::string& text) {
  ControlOf(control).text = text;
  if (control == DialogControl::kQuestionText && Showing()) {
    Appear();
    PrintQuestion();
  } else if (control == DialogControl::kStatusLine) {
    UpdateStatusLine();
  }
}

void ConsoleDialogView::ShowControl(DialogControl control, bool shown) {
  ControlOf(control).shown = shown;
  if (control == DialogControl::kProgressBar || control == DialogControl::kStatusLine) {
    UpdateStatusLine();
  }
}

void ConsoleDialogView::EnableControl(DialogControl control, bool enabled) {
  ControlOf(control).enabled = enabled;
}

void ConsoleDialogView::SetProgressRange(int32_t maximum) {
  rangeSet_ = true;
  maximum_ = maximum;
  rangeSetAt_ = std::chrono::steady_clock::now();
  UpdateStatusLine();
}

void ConsoleDialogView::SetProgressPosition(int32_t position) {
  position_ = position;
  UpdateStatusLine();
}

// A silent run: nothing more is written, and Ctrl+C interrupts the program as it
// would any other, since nobody is asked anything.
void ConsoleDialogView::Hide() {
  visible_ = false;
  terminal_.DropStatusLine();
  interrupts_.reset();
  terminal_.QuietInput(false);
}

void ConsoleDialogView::ProcessPendingEvents() {
  if (!exists_ || controller_ == nullptr) return;
  if (interrupts_ && InterruptCatcher::TakePending()) {
    if (Showing()) terminal_.EndStatusLine();
    Cancel();
  }
  RedrawForNewWidth();
  while (Showing() && !ended_) {
    const std::optional<InputEvent> event = terminal_.PollLine();
    // The input closing in the middle of a run closes nothing.
    if (!event || event->kind != InputKind::kLine) break;
    HandleTypedLine(event->line);
  }
  if (Showing() && terminal_.HasHeldStatusLine() &&
      std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) {
    terminal_.ShowHeldStatusLine();
    lastDraw_ = std::chrono::steady_clock::now();
  }
}

bool ConsoleDialogView::Clickable(DialogControl button) {
  const Control& control = ControlOf(button);
  return control.shown && control.enabled;
}

void ConsoleDialogView::Appear() {
  if (appeared_) return;
  appeared_ = true;
  if (!caption_.empty()) terminal_.Print("\n== " + caption_ + " ==\n");
  const RunDetails details = controller_ != nullptr ? controller_->Details() : RunDetails{};
  if (!details.medium.empty()) {
    terminal_.Print(console_text::kMedium + details.medium + "\n" + console_text::kProductDir +
                    details.productDir + "\n" + console_text::kDataVersion + details.dataVersion +
                    "\n");
  }
  PrintQuestion();
}

void ConsoleDialogView::PrintQuestion() {
  const Control& question = ControlOf(DialogControl::kQuestionText);
  if (!question.shown || question.text.empty() || question.text == printedQuestion_) return;
  printedQuestion_ = question.text;
  terminal_.Print(question.text + "\n");
}

ConsoleDialogView::Offer ConsoleDialogView::CurrentOffer() {
  Offer offer;
  std::vector<std::string> labels;
  if (Clickable(DialogControl::kOkButton)) {
    offer.actions.push_back(Action::kOk);
    labels.push_back(LabelOr(ControlOf(DialogControl::kOkButton).text, "OK"));
  }
  if (Clickable(DialogControl::kCancelButton)) {
    offer.actions.push_back(Action::kCancel);
    labels.push_back(LabelOr(ControlOf(DialogControl::kCancelButton).text, "Cancel"));
  }
  offer.buttons = offer.actions.size();
  if (!aboutItem_.empty()) {
    offer.actions.push_back(Action::kAbout);
    labels.push_back(aboutItem_);
  }
  offer.choices = AssignKeys(labels);
  return offer;
}

// The dialog waits for the user: before a run, and after it with "Exit".
void ConsoleDialogView::AwaitUserAction() {
  if (!visible_) {
    // A hidden window can be answered by nobody.
    EndDialog(kDialogCancelled);
    return;
  }
  Appear();
  const Offer offer = CurrentOffer();
  const InputEvent event = terminal_.Ask(PromptText(offer.choices, offer.buttons));
  if (event.kind != InputKind::kLine) {
    terminal_.Print("\n");
    Cancel();
    // Without input nobody could press a button any more.
    if (event.kind == InputKind::kEndOfInput && !ended_) EndDialog(kDialogCancelled);
    return;
  }
  const int chosen = AnswerChoice(offer.choices, offer.buttons, event.line);
  if (chosen < 0) {
    terminal_.Print(WrongAnswerHint(offer.choices, offer.buttons));
    return;
  }
  Perform(offer.actions[static_cast<size_t>(chosen)]);
}

// A line typed while a run is going on: a click on whatever it names, if that can
// be clicked now (the OK button is disabled during a run).
void ConsoleDialogView::HandleTypedLine(const std::string& line) {
  const Offer offer = CurrentOffer();
  const int chosen = MatchChoice(offer.choices, line);
  if (chosen >= 0) {
    Perform(offer.actions[static_cast<size_t>(chosen)]);
  } else if (!TrimAnyOf(line, " \t").empty()) {
    terminal_.Print(WrongAnswerHint(offer.choices, 0));
  }
}

void ConsoleDialogView::Perform(Action action) {
  switch (action) {
    case Action::kOk:
      controller_->OnOk();
      break;
    case Action::kCancel:
      Cancel();
      break;
    case Action::kAbout:
      controller_->OnAbout();
      break;
  }
}

void ConsoleDialogView::Cancel() {
  const ConsoleUserInterface::CancelQuestion asking(ui_);
  controller_->OnCancel();
}

ProgressLineState ConsoleDialogView::ProgressState() {
  ProgressLineState state;
  state.barShown = rangeSet_ && ControlOf(DialogControl::kProgressBar).shown;
  state.maximum = maximum_;
  state.position = position_;
  const ByteProgress bytes = controller_ != nullptr ? controller_->Bytes() : ByteProgress{};
  state.bytesDone = bytes.done;
  state.bytesTotal = bytes.total;
  state.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - rangeSetAt_);
  const Control& status = ControlOf(DialogControl::kStatusLine);
  if (status.shown) state.status = status.text;
  return state;
}

void ConsoleDialogView::UpdateStatusLine() {
  if (!Showing()) return;
  Appear();
  const ProgressLineState state = ProgressState();
  const int columns = terminal_.Columns();
  const std::string line = FormatProgressLine(state, columns);
  const int milestone = ProgressMilestone(state);
  const auto now = std::chrono::steady_clock::now();
  // Written to a file or a pipe, the line is a record: one for each new percentage,
  // and each text of its own while there is no bar.
  const bool due = terminal_.Plain()
                       ? milestone != drawnMilestone_ || !state.barShown
                       : !terminal_.StatusLineShown() || milestone != drawnMilestone_ ||
                             columns != drawnColumns_ || now - lastDraw_ >= kRedrawInterval;
  if (due) {
    terminal_.ShowStatusLine(line);
    lastDraw_ = now;
    drawnMilestone_ = milestone;
    drawnColumns_ = columns;
  } else if (!terminal_.Plain()) {
    terminal_.HoldStatusLine(line);
  }
}

// A narrower terminal would wrap the old line: it is redrawn to fit at once.
void ConsoleDialogView::RedrawForNewWidth() {
  if (Showing() && terminal_.StatusLineShown() && terminal_.Columns() != drawnColumns_) {
    UpdateStatusLine();
  }
}

}  // namespace tavo
