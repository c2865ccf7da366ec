/*
 * Builds the about box's version and description lines and hands them to the front end. It also
 * decides which directory the disc chooser may accept, giving it back with a separator at its end.
 */
#include "ui/auxiliary_dialogs.h"

#include "common/user_interface.h"
#include "engine/cabinet_extraction.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {

std::string ProgramVersionText() {
  return FormatPrintf("Version %d.%d", kProgramVersionMajor, kProgramVersionMinor);
}

std::vector<std::string> CAboutDlg::Lines() {
  return {ProgramVersionText(), "Data setup of the Tavo workshop-information server"};
}

void CAboutDlg::DoModal(UserInterface& ui) { ui.ShowAbout(kCaption, Lines()); }

CDirSelectDlg::CDirSelectDlg(const FileSystem& fs, std::string title, std::string startDirectory,
                             std::string fileName)
    : fs_(fs),
      title_(std::move(title)),
      startDirectory_(std::move(startDirectory)),
      fileName_(fileName.empty() ? "error" : std::move(fileName)) {}

std::optional<std::string> CDirSelectDlg::Accept(const std::string& directory) const {
  // An empty choice is refused, and so is one where CabExistsInDir answers zero or less for the
  // file.
  if (directory.empty() || CabExistsInDir(fs_, directory, fileName_) <= 0) return std::nullopt;
  std::string chosen = StripTrailingSeparators(directory);
  // One separator is added unless the stripped text already ends in one.
  if (chosen.empty() || !IsPathSeparator(chosen.back())) chosen += kPathSeparator;
  return chosen;
}

}  // namespace tavo
