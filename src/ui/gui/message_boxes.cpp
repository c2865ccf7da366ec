#include "ui/gui/message_boxes.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/gui/gui_common.h"
#include "ui/user_interface.h"

namespace tavo::gui {
namespace {

long IconStyle(unsigned style) {
  switch (style & mb::kIconMask) {
    case mb::kIconError:
      return wxICON_ERROR;
    case mb::kIconQuestion:
      return wxICON_QUESTION;
    case mb::kIconWarning:
      return wxICON_WARNING;
    case mb::kIconInformation:
      return wxICON_INFORMATION;
    default:
      return wxICON_NONE;
  }
}

wxArtID IconArt(unsigned style) {
  switch (style & mb::kIconMask) {
    case mb::kIconError:
      return wxART_ERROR;
    case mb::kIconQuestion:
      return wxART_QUESTION;
    case mb::kIconWarning:
      return wxART_WARNING;
    case mb::kIconInformation:
      return wxART_INFORMATION;
    default:
      return wxArtID();
  }
}

// The toolkit's box has no Abort/Retry/Ignore: a small dialog of our own, Abort
// being the default and what Escape or closing the window answers.
int AskAbortRetryIgnore(wxWindow* parent, const wxString& text, const wxString& caption,
                        unsigned style) {
  wxDialog box(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  auto* content = new wxBoxSizer(wxHORIZONTAL);
  const wxArtID art = IconArt(style);
  if (!art.empty()) {
    content->Add(
        new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
        wxALL, 12);
  }
  auto* message = new wxStaticText(&box, wxID_ANY, wxString());
  message->SetLabelText(text);
  message->Wrap(box.ConvertDialogToPixels(wxSize(220, 0)).GetWidth());
  content->Add(message, 1, wxALL | wxALIGN_CENTER_VERTICAL, 12);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  const std::pair<int, wxString> choices[] = {
      {wxID_ABORT, _("&Abort")}, {wxID_RETRY, _("&Retry")}, {wxID_IGNORE, _("&Ignore")}};
  for (const auto& [id, label] : choices) {
    auto* button = new wxButton(&box, id, label);
    button->Bind(wxEVT_BUTTON, [&box, id = id](wxCommandEvent&) { box.EndModal(id); });
    buttons->Add(button, 0, wxLEFT, 6);
  }
  static_cast<wxButton*>(box.FindWindow(wxID_ABORT))->SetDefault();
  box.FindWindow(wxID_ABORT)->SetFocus();
  box.SetEscapeId(wxID_ABORT);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(content, 1, wxEXPAND);
  all->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 12);
  box.SetSizerAndFit(all);
  box.CentreOnParent();
  switch (box.ShowModal()) {
    case wxID_RETRY:
      return kIdRetry;
    case wxID_IGNORE:
      return kIdIgnore;
    default:
      return kIdAbort;
  }
}

struct ButtonStyle {
  long wxStyle;
  int onOk;      // answer for the toolkit's OK button
  int onCancel;  // answer for its Cancel button, Escape and closing the box
};

ButtonStyle ButtonsOf(unsigned buttons) {
  switch (buttons) {
    case mb::kOkCancel:
      return {wxOK | wxCANCEL, kIdOk, kIdCancel};
    case mb::kYesNoCancel:
      return {wxYES_NO | wxCANCEL, kIdOk, kIdCancel};
    case mb::kYesNo:
      return {wxYES_NO, kIdOk, kIdNo};
    case mb::kRetryCancel:
      return {wxOK | wxCANCEL, kIdRetry, kIdCancel};
    default:
      return {wxOK, kIdOk, kIdOk};
  }
}

}  // namespace

int ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption,
                   unsigned style) {
  const unsigned buttons = style & mb::kButtonMask;
  if (buttons == mb::kAbortRetryIgnore) {
    return AskAbortRetryIgnore(parent, ToWx(text), ToWx(caption), style);
  }
  const ButtonStyle kind = ButtonsOf(buttons);
  wxMessageDialog box(parent, ToWx(text), ToWx(caption), kind.wxStyle | IconStyle(style));
  if (buttons == mb::kRetryCancel) box.SetOKCancelLabels(_("&Retry"), wxID_CANCEL);
  switch (box.ShowModal()) {
    case wxID_OK:
      return kind.onOk;
    case wxID_YES:
      return kIdYes;
    case wxID_NO:
      return kIdNo;
    default:
      return kind.onCancel;
  }
}

bool AskRestart(wxWindow* parent) {
  wxMessageDialog box(parent,
                      _("Files that were in use are replaced when the computer restarts.\n\n"
                        "Restart the computer now?"),
                      _("Restart"), wxYES_NO | wxICON_QUESTION);
  return box.ShowModal() == wxID_YES;
}

}  // namespace tavo::gui
