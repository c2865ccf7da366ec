/*
 * Builds a modal box of its own from a style word: the button bits pick the buttons and the answer
 * given on Escape or close (ButtonsOf), and the icon bits pick the art (IconArt). The box is shown
 * through ShowModalBox, so a stop signal cancels it, and the toolkit id of the pressed button is
 * mapped back to the answer id. AskRestart is a Yes/No box over this.
 */
#include "ui/gui/message_boxes.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

#include "common/user_interface.h"
#include "ui/gui/gui_common.h"
#include "ui/gui/stop_watch.h"

namespace tavo::gui {
namespace {

// An empty art id, given for missing or unknown icon bits, makes ShowMessageBox leave out the
// icon.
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

struct Choice {
  int id;  // the toolkit's id of the button
  wxString label;
  int answer;
};

// The buttons of a style, the default first, and what Escape, closing the box
// or a stop signal answers.
struct BoxButtons {
  std::vector<Choice> choices;
  int escapeAnswer;
};

BoxButtons ButtonsOf(unsigned buttons) {
  const Choice ok{wxID_OK, _("&OK"), kIdOk}, cancel{wxID_CANCEL, _("&Cancel"), kIdCancel},
      yes{wxID_YES, _("&Yes"), kIdYes}, no{wxID_NO, _("&No"), kIdNo},
      abort{wxID_ABORT, _("&Abort"), kIdAbort}, retry{wxID_RETRY, _("&Retry"), kIdRetry},
      ignore{wxID_IGNORE, _("&Ignore"), kIdIgnore};
  // Any other button value, including zero, gets OK alone.
  switch (buttons) {
    case mb::kOkCancel:
      return {{ok, cancel}, kIdCancel};
    case mb::kAbortRetryIgnore:
      return {{abort, retry, ignore}, kIdAbort};
    case mb::kYesNoCancel:
      return {{yes, no, cancel}, kIdCancel};
    case mb::kYesNo:
      return {{yes, no}, kIdNo};
    case mb::kRetryCancel:
      return {{retry, cancel}, kIdCancel};
    default:
      return {{ok}, kIdOk};
  }
}

}  // namespace

// A box of our own rather than the toolkit's: that one has no Abort/Retry/Ignore
// and, on GTK 3, draws no icon.
int ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption,
                   unsigned style) {
  const BoxButtons kind = ButtonsOf(style & mb::kButtonMask);
  wxDialog box(parent, wxID_ANY, ToWx(caption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE);
  auto* content = new wxBoxSizer(wxHORIZONTAL);
  const wxArtID art = IconArt(style);
  if (!art.empty()) {
    content->Add(
        new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
        wxALL, 12);
  }
  auto* message = new wxStaticText(&box, wxID_ANY, wxString());
  message->SetLabelText(ToWx(text));
  // Wraps at 220 dialog units, so long text makes the box taller instead of wider.
  message->Wrap(box.ConvertDialogToPixels(wxSize(220, 0)).GetWidth());
  content->Add(message, 1, wxALL | wxALIGN_CENTER_VERTICAL, 12);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const Choice& choice : kind.choices) {
    auto* button = new wxButton(&box, choice.id, choice.label);
    // Each button ends the modal loop with its own toolkit id, which is mapped back to an answer
    // below.
    button->Bind(wxEVT_BUTTON, [&box, id = choice.id](wxCommandEvent&) { box.EndModal(id); });
    buttons->Add(button, 0, wxLEFT, 6);
    // Escape and the close box end the box with the id of the button whose answer is the escape
    // answer, for example wxID_NO for Yes/No.
    if (choice.answer == kind.escapeAnswer) box.SetEscapeId(choice.id);
  }
  // Every case of ButtonsOf gives at least one choice, and the first one is the default.
  auto* first = static_cast<wxButton*>(box.FindWindow(kind.choices.front().id));
  first->SetDefault();
  first->SetFocus();

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(content, 1, wxEXPAND);
  all->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 12);
  box.SetSizerAndFit(all);
  box.CentreOnParent();
  // After a stop, ShowModalBox answers wxID_CANCEL. For Yes/No no button has that id, so the loop
  // finds no match and the box answers No.
  const int pressed = ShowModalBox(box);
  for (const Choice& choice : kind.choices) {
    if (choice.id == pressed) return choice.answer;
  }
  return kind.escapeAnswer;
}

// Only Yes gives true. No, closing the box and a stop all give false.
bool AskRestart(wxWindow* parent) {
  return ShowMessageBox(
             parent,
             FromWx(_("Files that were in use are replaced when the computer restarts.\n\n"
                      "Restart the computer now?")),
             FromWx(_("Restart")), mb::kYesNo | mb::kIconQuestion) == kIdYes;
}

}  // namespace tavo::gui
