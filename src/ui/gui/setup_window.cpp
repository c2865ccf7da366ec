#include "ui/gui/setup_window.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/gui/gui_common.h"
#include "ui/gui/stop_watch.h"

namespace tavo::gui {
namespace {

constexpr int Id(DialogControl control) { return static_cast<int>(control); }

}  // namespace

SetupWindow::SetupWindow() {
  dialog_ = new wxDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_DIALOG_STYLE, kWindowName);
  CreateControls();
  BindEvents();
}

SetupWindow::~SetupWindow() {
  // Never called from one of the window's own handlers, so it can go at once
  // instead of waiting for an idle time that may not come.
  delete dialog_;
}

void SetupWindow::CreateControls() {
  dialog_->SetClientSize(dialog_->ConvertDialogToPixels(wxSize(280, 101)));
  dialog_->SetIcon(ApplicationIcon());

  const wxRect okRect = TemplateRect(dialog_, 168, 78, 50, 16);
  ok_ = new wxButton(dialog_, Id(DialogControl::kOkButton), wxString(), okRect.GetPosition(),
                     okRect.GetSize());
  const wxRect cancelRect = TemplateRect(dialog_, 223, 78, 50, 16);
  cancel_ = new wxButton(dialog_, Id(DialogControl::kCancelButton), wxString(),
                         cancelRect.GetPosition(), cancelRect.GetSize());
  const wxRect gaugeRect = TemplateRect(dialog_, 6, 60, 267, 11);
  gauge_ = new wxGauge(dialog_, Id(DialogControl::kProgressBar), 1, gaugeRect.GetPosition(),
                       gaugeRect.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
  const wxRect statusRect = TemplateRect(dialog_, 7, 42, 264, 8);
  status_ = new wxStaticText(dialog_, Id(DialogControl::kStatusLine), wxString(),
                             statusRect.GetPosition(), statusRect.GetSize(),
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  const wxRect iconRect = TemplateRect(dialog_, 11, 7, 20, 20);
  new wxStaticBitmap(dialog_, wxID_ANY, ApplicationBitmap(iconRect.GetSize()),
                     iconRect.GetPosition(), iconRect.GetSize());
  const wxRect questionRect = TemplateRect(dialog_, 51, 7, 200, 22);
  question_ =
      new wxStaticText(dialog_, Id(DialogControl::kQuestionText), wxString(),
                       questionRect.GetPosition(), questionRect.GetSize(), wxST_NO_AUTORESIZE);
  // The template gives the caption 72 units, too few for the Spanish one; nothing
  // else is on its row, so it takes the width of the status line below it.
  const wxRect captionRect = TemplateRect(dialog_, 7, 30, 264, 8);
  statusCaption_ = new wxStaticText(dialog_, Id(DialogControl::kStatusCaption), wxString(),
                                    captionRect.GetPosition(), captionRect.GetSize(),
                                    wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);

  ok_->SetDefault();
  // Escape means Cancel, as in any dialog.
  dialog_->SetEscapeId(Id(DialogControl::kCancelButton));
  dialog_->Centre();
}

void SetupWindow::BindEvents() {
  // Bound handlers run before wxDialog's own, which would hide the window for the
  // escape button; none of them lets the event go on.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Deliver(&DialogController::OnOk); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Deliver(&DialogController::OnCancel); });
  dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    Deliver(&DialogController::OnCancel);
  });

  // The toolkit has no system menu to carry the about item: the window's context
  // menu does, and F1 is its shortcut.
  dialog_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
    if (aboutText_.empty()) {
      event.Skip();
      return;
    }
    wxMenu menu;
    menu.Append(kAboutCommand, ToWx(aboutText_));
    dialog_->PopupMenu(&menu);
  });
  dialog_->Bind(
      wxEVT_MENU,
      [this](wxCommandEvent&) {
        if (!aboutText_.empty()) Deliver(&DialogController::OnAbout);
      },
      kAboutCommand);
  wxAcceleratorEntry about(wxACCEL_NORMAL, WXK_F1, kAboutCommand);
  dialog_->SetAcceleratorTable(wxAcceleratorTable(1, &about));
}

wxWindow* SetupWindow::BoxParent() const { return dialog_->IsShown() ? dialog_ : nullptr; }

int SetupWindow::RunModal(DialogController& controller) {
  controller_ = &controller;
  exists_ = true;
  endCode_.reset();
  stopAnswered_ = false;
  failure_ = nullptr;
  Deliver(&DialogController::OnInitDialog);
  if (!endCode_) {
    // As a dialog starts: the focus on its default button.
    if (ok_->IsEnabled() && ok_->IsShown()) ok_->SetFocus();
    KeepKeyboardAlive();
    dialog_->Show();
    dialog_->Raise();
    // Our own loop rather than ShowModal: hiding a modal wxDialog ends its modal
    // loop, and a silent run hides the window while it goes on.
    wxGUIEventLoop loop;
    loop_ = &loop;
    for (; okClicksBeforeLoop_ > 0; --okClicksBeforeLoop_) QueueOkClick();
    loop.Run();
    loop_ = nullptr;
  }
  okClicksBeforeLoop_ = 0;
  ++run_;  // clicks still queued belong to this run, not to a later one
  dialog_->Hide();
  exists_ = false;
  controller_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return endCode_.value_or(kDialogCancelled);
}

void SetupWindow::EndDialog(int code) {
  endCode_ = code;
  if (loop_ && loop_->IsRunning()) loop_->ScheduleExit(code);
}

void SetupWindow::PostOkClick() {
  if (loop_) {
    QueueOkClick();
  } else {
    ++okClicksBeforeLoop_;
  }
}

void SetupWindow::QueueOkClick() {
  dialog_->CallAfter([this, run = run_] {
    if (run == run_) Deliver(&DialogController::OnOk);
  });
}

void SetupWindow::Deliver(void (DialogController::*action)()) {
  if (!controller_) return;
  ++delivering_;
  try {
    (controller_->*action)();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
    EndDialog(kDialogCancelled);
  }
  --delivering_;
  if (StopRequested()) AnswerStop();
}

void SetupWindow::AnswerStop() {
  if (delivering_ > 0 || !controller_ || endCode_ || stopAnswered_) return;
  stopAnswered_ = true;
  Deliver(&DialogController::OnCancel);
}

void SetupWindow::AddAboutItem(const std::string& text) { aboutText_ = text; }

void SetupWindow::SetCaption(const std::string& text) { dialog_->SetTitle(ToWx(text)); }

std::string SetupWindow::Caption() const { return FromWx(dialog_->GetTitle()); }

wxWindow* SetupWindow::Control(DialogControl control) const {
  switch (control) {
    case DialogControl::kOkButton:
      return ok_;
    case DialogControl::kCancelButton:
      return cancel_;
    case DialogControl::kProgressBar:
      return gauge_;
    case DialogControl::kStatusLine:
      return status_;
    case DialogControl::kQuestionText:
      return question_;
    case DialogControl::kStatusCaption:
      return statusCaption_;
  }
  return nullptr;
}

void SetupWindow::SetText(DialogControl control, const std::string& text) {
  wxWindow* window = Control(control);
  if (!window) return;
  if (window == ok_ || window == cancel_) {
    window->SetLabel(ToWx(text));  // '&' marks the access key, as on a button it should
    return;
  }
  // Static texts show paths and messages: an '&' in them is just a character.
  auto* label = static_cast<wxStaticText*>(window);
  label->SetLabelText(ToWx(text));
  if (label == question_) label->Wrap(question_->GetSize().GetWidth());
}

void SetupWindow::ShowControl(DialogControl control, bool shown) {
  if (wxWindow* window = Control(control)) window->Show(shown);
  KeepKeyboardAlive();
}

void SetupWindow::EnableControl(DialogControl control, bool enabled) {
  if (wxWindow* window = Control(control)) window->Enable(enabled);
  KeepKeyboardAlive();
}

void SetupWindow::KeepKeyboardAlive() {
  // A disabled or hidden button that keeps the focus takes the keys with it:
  // Escape, Enter and Space then reach nothing.
  if ((!ok_->IsEnabled() || !ok_->IsShown()) && cancel_->IsEnabled() && cancel_->IsShown()) {
    cancel_->SetFocus();
  }
}

void SetupWindow::SetProgressRange(int32_t maximum) {
  range_ = maximum;
  ApplyProgress();
}

void SetupWindow::SetProgressPosition(int32_t position) {
  position_ = position;
  ApplyProgress();
}

void SetupWindow::ApplyProgress() {
  // The gauge refuses an empty range and a position outside it; a progress bar
  // clamps instead.
  gauge_->SetValue(0);
  gauge_->SetRange(std::max(range_, 1));
  gauge_->SetValue(std::clamp(position_, 0, std::max(range_, 0)));
}

void SetupWindow::Hide() { dialog_->Hide(); }

bool SetupWindow::IsVisible() const { return dialog_->IsShown(); }

bool SetupWindow::Exists() const { return exists_; }

void SetupWindow::ProcessPendingEvents() {
  // Only if needed: a handler that runs inside a yield may pump again.
  wxYieldIfNeeded();
}

}  // namespace tavo::gui
