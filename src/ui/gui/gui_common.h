#pragma once
// Small helpers every window of the GUI module uses.
#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>
#include <wx/window.h>

#include <string>

namespace tavo::gui {

// Our texts are UTF-8; the toolkit's strings are not.
inline wxString ToWx(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}
inline std::string FromWx(const wxString& text) { return text.utf8_string(); }

// A rectangle of a dialog template, given in dialog units, in pixels of `window`.
inline wxRect TemplateRect(wxWindow* window, int x, int y, int width, int height) {
  return wxRect(window->ConvertDialogToPixels(wxPoint(x, y)),
                window->ConvertDialogToPixels(wxSize(width, height)));
}

// The application icon of our windows: the theme's installer icon, or its
// information icon when the theme has none.
inline wxBitmap ApplicationBitmap(const wxSize& size) {
  wxBitmap bitmap = wxArtProvider::GetBitmap("system-software-install", wxART_OTHER, size);
  if (!bitmap.IsOk()) bitmap = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, size);
  return bitmap;
}
inline wxIcon ApplicationIcon() {
  wxIcon icon;
  icon.CopyFromBitmap(ApplicationBitmap(wxSize(48, 48)));
  return icon;
}

}  // namespace tavo::gui
