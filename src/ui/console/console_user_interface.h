#pragma once
// Questions to the user on a terminal. A message box prints its caption and text
// and asks for its buttons by their first letter ("[Y]es / [N]o > "); Enter alone
// presses a box's only button; any other answer is asked again, with the keys that
// are valid. The end of the input (Ctrl+D) or Ctrl+C answers what closing the box
// would: Cancel where the box has it, else Abort, No or OK.
// The directory chooser asks for a path until one holds the cabinet.
#include <optional>
#include <string>
#include <vector>

#include "common/user_interface.h"

namespace tavo {

class ConsoleTerminal;
class FileSystem;

class ConsoleUserInterface final : public UserInterface {
 public:
  // Typed to the directory chooser, cancels it.
  static constexpr const char* kCancelWord = "-";

  ConsoleUserInterface(const FileSystem& fs, ConsoleTerminal& terminal);

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  std::optional<std::string> ChooseDirectory(const std::string& title, const std::string& startDir,
                                             const std::string& fileName) override;
  bool PromptRestart() override;
  void ShowAbout(const std::string& caption, const std::vector<std::string>& lines) override;

  // While the user is being asked whether to cancel, Ctrl+C at that question (a
  // second press, usually) answers Yes: it asks to stop once more.
  class CancelQuestion {
   public:
    explicit CancelQuestion(ConsoleUserInterface& ui) : ui_(ui) { ui_.askingToCancel_ = true; }
    ~CancelQuestion() { ui_.askingToCancel_ = false; }
    CancelQuestion(const CancelQuestion&) = delete;
    CancelQuestion& operator=(const CancelQuestion&) = delete;

   private:
    ConsoleUserInterface& ui_;
  };

 private:
  const FileSystem& fs_;
  ConsoleTerminal& terminal_;
  bool askingToCancel_ = false;
};

}  // namespace tavo
