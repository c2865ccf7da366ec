/*
 * Builds a modal about dialog from dialog-unit rectangles: an icon, one static text per line and
 * an OK button. Line slots lie 15 units apart, but a line that wraps pushes later ones down, and
 * the box grows to fit them.
 */
#include "ui/gui/about_box.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/gui/gui_common.h"
#include "ui/gui/stop_watch.h"

namespace tavo::gui {

void ShowAboutBox(wxWindow* parent, const std::string& caption,
                  const std::vector<std::string>& lines) {
  wxDialog box(parent, wxID_ANY, ToWx(caption));
  const wxRect iconRect = TemplateRect(&box, 11, 17, 20, 20);
  new wxStaticBitmap(&box, wxID_ANY, ApplicationBitmap(iconRect.GetSize()), iconRect.GetPosition(),
                     iconRect.GetSize());

  // The template's lines start at 10 and 25 dialog units; a line wider than its
  // 119 units wraps, and the lines below it move down.
  int bottom = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Slot of line i: the third line (i = 2) sits at 10 + 30 = 40 units.
    const wxRect slot = TemplateRect(&box, 40, 10 + 15 * static_cast<int>(i), 119, 8);
    auto* text = new wxStaticText(&box, wxID_ANY, wxString());
    text->SetLabelText(ToWx(lines[i]));
    text->Wrap(slot.GetWidth());
    // A line goes at its slot, or lower when the text above ran past it.
    text->Move(slot.GetX(), std::max(slot.GetY(), bottom));
    // Keeps a 4-unit gap below each text for the next one.
    bottom = text->GetRect().GetBottom() + box.ConvertDialogToPixels(wxSize(0, 4)).GetHeight();
  }

  const wxRect okRect = TemplateRect(&box, 178, 7, 50, 16);
  auto* ok = new wxButton(&box, wxID_OK, _("OK"), okRect.GetPosition(), okRect.GetSize());
  ok->SetDefault();
  ok->SetFocus();

  const wxSize client = box.ConvertDialogToPixels(wxSize(235, 55));
  // At least the template's 55 units high, taller when the lines run further.
  box.SetClientSize(client.GetWidth(), std::max(client.GetHeight(), bottom));
  box.CentreOnParent();
  ShowModalBox(box);
}

}  // namespace tavo::gui
