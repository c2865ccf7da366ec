/*
 * A desktop dialog for picking the directory that holds a named cabinet: a prompt, an editable
 * path, a disabled field naming the file and a directory tree whose selection is copied into the
 * path. OK runs TryAccept, which asks host_.AcceptDirectory and ends the dialog only when that
 * gives a directory; otherwise it shows a warning and stays open. Run answers accepted_ only when
 * the dialog ended with OK.
 */
#include "ui/gui/directory_chooser.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "common/user_interface.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/gui/gui_common.h"
#include "ui/gui/gui_module.h"
#include "ui/gui/message_boxes.h"
#include "ui/gui/stop_watch.h"

namespace tavo::gui {
namespace {

// The locale that messages follow: the first of LC_ALL, LC_MESSAGES and LANG that
// is set.
std::string MessagesLocale() {
  // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty value counts as unset, and with
  // none set the answer is "C" (English).
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The report of a file that is not where the user pointed, in the user's language:
// German where the locale asks for it, English otherwise.
std::string MissingFileReport(const std::string& fileName, const std::string& directory) {
  // A prefix test, so "de_AT.UTF-8" also gets German.
  if (MessagesLocale().starts_with("de")) {
    return "Die Datei " + fileName + " ist nicht im Verzeichnis " + directory + ".";
  }
  return "The file " + fileName + " is not in the directory " + directory + ".";
}

class DiscChooser {
 public:
  // dialog_ is declared after host_, title_ and fileName_, so those are set when Build runs from
  // the body.
  DiscChooser(wxWindow* parent, const GuiModuleHost& host, const std::string& title,
              const std::string& startDir, const std::string& fileName)
      : host_(host),
        title_(title),
        fileName_(fileName),
        dialog_(parent, wxID_ANY, ToWx(CDirSelectDlg::kCaption), wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    Build(startDir);
  }

  std::optional<std::string> Run() {
    // Cancel and closing the window give other codes and therefore nullopt.
    if (ShowModalBox(dialog_) != wxID_OK) return std::nullopt;
    return accepted_;
  }

 private:
  void Build(const std::string& startDir) {
    // The caller's title is the prompt; the chooser's own text is its caption.
    auto* prompt = new wxStaticText(&dialog_, wxID_ANY, wxString());
    prompt->SetLabelText(ToWx(title_));
    // The prompt wraps at 184 units, the width of the fields below it.
    prompt->Wrap(dialog_.ConvertDialogToPixels(wxSize(184, 0)).GetWidth());

    path_ = new wxTextCtrl(&dialog_, wxID_ANY, ToWx(startDir), wxDefaultPosition,
                           dialog_.ConvertDialogToPixels(wxSize(184, -1)), 0, wxDefaultValidator,
                           kChooserPathName);
    // Shows which cabinet the chooser looks for; the user cannot change it.
    auto* file = new wxTextCtrl(&dialog_, wxID_ANY, ToWx(fileName_), wxDefaultPosition,
                                path_->GetSize(), 0, wxDefaultValidator, kChooserFileName);
    file->Disable();
    tree_ =
        new wxGenericDirCtrl(&dialog_, wxID_ANY, ToWx(startDir), wxDefaultPosition,
                             dialog_.ConvertDialogToPixels(wxSize(184, 100)), wxDIRCTRL_DIR_ONLY);
    tree_->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED,
                [this](wxTreeEvent&) { path_->ChangeValue(tree_->GetPath()); });

    auto* ok = new wxButton(&dialog_, wxID_OK, "OK");
    // The handler does not call Skip, so the dialog's default OK handling never runs and OK closes
    // the dialog only through TryAccept.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryAccept(); });
    ok->SetDefault();
    // The Cancel id lets the dialog's default handling end it with that code.
    auto* cancel = new wxButton(&dialog_, wxID_CANCEL, "Abbrechen");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(cancel);
    auto* all = new wxBoxSizer(wxVERTICAL);
    const int gap = dialog_.ConvertDialogToPixels(wxSize(9, 0)).GetWidth();
    all->Add(prompt, 0, wxALL, gap);
    all->Add(new wxStaticText(&dialog_, wxID_ANY, "&Pfad:"), 0, wxLEFT | wxRIGHT, gap);
    all->Add(path_, 0, wxEXPAND | wxALL, gap);
    all->Add(file, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    all->Add(new wxStaticText(&dialog_, wxID_ANY, "&Verzeichnisse:"), 0, wxLEFT | wxRIGHT, gap);
    all->Add(tree_, 1, wxEXPAND | wxALL, gap);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    dialog_.SetSizerAndFit(all);
    dialog_.CentreOnParent();

    // Typing a path is quicker than walking the tree to a mount point.
    path_->SetFocus();
    path_->SelectAll();
  }

  void TryAccept() {
    const std::string directory = FromWx(path_->GetValue().Strip(wxString::both));
    // Set on each try, so a failed try leaves nullopt.
    accepted_ = host_.AcceptDirectory(fileName_, directory);
    if (accepted_) {
      dialog_.EndModal(wxID_OK);
      return;
    }
    // The warning falls back to the chooser's caption when the caller gave no title.
    ShowMessageBox(&dialog_, MissingFileReport(fileName_, directory),
                   title_.empty() ? CDirSelectDlg::kCaption : title_, mb::kOk | mb::kIconWarning);
    // Focus and selection return to the path so the user can type a new one at once.
    path_->SetFocus();
    path_->SelectAll();
  }

  const GuiModuleHost& host_;
  const std::string title_;
  const std::string fileName_;
  wxDialog dialog_;
  wxTextCtrl* path_ = nullptr;
  wxGenericDirCtrl* tree_ = nullptr;
  std::optional<std::string> accepted_;
};

}  // namespace

std::optional<std::string> ChooseDiscDirectory(wxWindow* parent, const GuiModuleHost& host,
                                               const std::string& title,
                                               const std::string& startDir,
                                               const std::string& fileName) {
  // The dialog is a member, so it is destroyed when the chooser leaves this scope.
  DiscChooser chooser(parent, host, title, startDir, fileName);
  return chooser.Run();
}

}  // namespace tavo::gui
