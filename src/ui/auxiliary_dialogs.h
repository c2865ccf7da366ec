#pragma once
// The about box and the disc directory chooser, as logic that every front end
// shows in its own way.
#include <optional>
#include <string>
#include <vector>

namespace tavo {

class FileSystem;
class UserInterface;

inline constexpr int kProgramVersionMajor = 3;
inline constexpr int kProgramVersionMinor = 52;

// "Version 3.52".
std::string ProgramVersionText();

class CAboutDlg {
 public:
  static constexpr const char* kCaption = "Setup- Info";
  // The version line and the second line.
  static std::vector<std::string> Lines();
  // Shows the box modally through the front end.
  static void DoModal(UserInterface& ui);
};

// Which directory may hold the next disc's cabinet: only one that holds the file.
class CDirSelectDlg {
 public:
  // The chooser's own caption; the caller's title is shown as its prompt.
  static constexpr const char* kCaption = "Laufwerk für die nächste Diskette auswählen.";

  CDirSelectDlg(const FileSystem& fs, std::string title, std::string startDirectory,
                std::string fileName);
  const std::string& Title() const { return title_; }
  const std::string& StartDirectory() const { return startDirectory_; }
  const std::string& FileName() const { return fileName_; }  // "error" when none was given
  // The directory with one trailing separator when the file is in it; nullopt when
  // it is not (the chooser then stays open).
  std::optional<std::string> Accept(const std::string& directory) const;

 private:
  const FileSystem& fs_;
  std::string title_;
  std::string startDirectory_;
  std::string fileName_;
};

}  // namespace tavo
