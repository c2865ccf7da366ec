#pragma once
// Questions to the user: message boxes, the disc directory chooser, the restart prompt.
#include <optional>
#include <string>
#include <vector>

namespace tavo {

// Button and icon styles of a message box.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kAbortRetryIgnore = 0x2;
inline constexpr unsigned kYesNoCancel = 0x3;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kButtonMask = 0xF;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kIconMask = 0xF0;
}  // namespace mb

// Buttons pressed.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Shows a message box and answers the button pressed.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption,
                             unsigned style) = 0;
  // Asks for the directory holding `fileName`, starting at `startDir`;
  // nullopt when the user cancels.
  virtual std::optional<std::string> ChooseDirectory(const std::string& title,
                                                     const std::string& startDir,
                                                     const std::string& fileName) = 0;
  // Offers a restart; true when the user agreed (the caller then restarts).
  virtual bool PromptRestart() = 0;
  // The about box with its caption and lines, until the user closes it.
  virtual void ShowAbout(const std::string& caption, const std::vector<std::string>& lines) = 0;
};

}  // namespace tavo
