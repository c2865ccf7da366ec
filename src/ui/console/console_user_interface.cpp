/*
 * Puts message boxes and the directory chooser on a ConsoleTerminal. ButtonsOf turns a box style
 * into labelled buttons and the answer that closing gives; AssignKeys, PromptText and AnswerChoice
 * turn the labels into a prompt and a typed answer into a button index. The chooser resolves each
 * typed path against the start directory and lets CDirSelectDlg decide through fs_.
 * askingToCancel_, set only by CancelQuestion, changes what Ctrl+C answers.
 */
#include "ui/console/console_user_interface.h"

#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/console/console_prompt.h"
#include "ui/console/console_terminal.h"
#include "ui/console/console_texts.h"

namespace tavo {
namespace {

struct Button {
  const char* label;
  int id;
};

struct BoxButtons {
  std::vector<Button> buttons;
  int closeAnswer;  // what closing the box answers
};

// Only the button bits count; an OK style or any unlisted one gives a single OK. Each closeAnswer
// is Cancel where the box has it, else Abort, No or OK.
BoxButtons ButtonsOf(unsigned style) {
  switch (style & mb::kButtonMask) {
    case mb::kOkCancel:
      return {{{"OK", kIdOk}, {"Cancel", kIdCancel}}, kIdCancel};
    case mb::kAbortRetryIgnore:
      return {{{"Abort", kIdAbort}, {"Retry", kIdRetry}, {"Ignore", kIdIgnore}}, kIdAbort};
    case mb::kYesNoCancel:
      return {{{"Yes", kIdYes}, {"No", kIdNo}, {"Cancel", kIdCancel}}, kIdCancel};
    case mb::kYesNo:
      return {{{"Yes", kIdYes}, {"No", kIdNo}}, kIdNo};
    case mb::kRetryCancel:
      return {{{"Retry", kIdRetry}, {"Cancel", kIdCancel}}, kIdCancel};
    default:
      return {{{"OK", kIdOk}}, kIdOk};
  }
}

// Lets Ctrl+C answer Yes only in a box that has a Yes button.
bool HasButton(const BoxButtons& box, int id) {
  for (const Button& button : box.buttons) {
    if (button.id == id) return true;
  }
  return false;
}

// Only the icon bits count; a style with no known icon gets no mark.
const char* IconMark(unsigned style) {
  switch (style & mb::kIconMask) {
    case mb::kIconError:
      return "(x) ";
    case mb::kIconQuestion:
      return "(?) ";
    case mb::kIconWarning:
      return "(!) ";
    case mb::kIconInformation:
      return "(i) ";
    default:
      return "";
  }
}

std::string Header(const std::string& caption) {
  // An empty caption still yields a blank line that sets the box apart from earlier output.
  return caption.empty() ? std::string("\n") : "\n== " + caption + " ==\n";
}

// Without surrounding blanks and without the quotes a pasted or dropped path has.
std::string TypedPath(std::string_view line) {
  std::string_view path = TrimAnyOf(line, " \t");
  // Quotes are stripped only when both ends carry the same kind, so "'/media/cd'" gives /media/cd
  // while a lone quote or "abc' stays as typed.
  if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') &&
      path.back() == path.front()) {
    path = path.substr(1, path.size() - 2);
  }
  return std::string(path);
}

}  // namespace

ConsoleUserInterface::ConsoleUserInterface(const FileSystem& fs, ConsoleTerminal& terminal)
    : fs_(fs), terminal_(terminal) {}

int ConsoleUserInterface::ShowMessageBox(const std::string& text, const std::string& caption,
                                         unsigned style) {
  const BoxButtons box = ButtonsOf(style);
  std::vector<std::string> labels;
  // Labels keep the buttons' order, so the index AnswerChoice returns indexes box.buttons
  // directly.
  for (const Button& button : box.buttons) labels.emplace_back(button.label);
  const std::vector<PromptChoice> choices = AssignKeys(labels);
  terminal_.Print(Header(caption) + IconMark(style) + text + "\n");
  for (;;) {
    const InputEvent event = terminal_.Ask(PromptText(choices, choices.size()));
    if (event.kind != InputKind::kLine) {
      // The prompt has no line end, so the next output starts on a fresh line.
      terminal_.Print("\n");
      // Ctrl+C at the cancel question answers Yes; the end of the input there still answers what
      // closing would.
      if (event.kind == InputKind::kInterrupted && askingToCancel_ && HasButton(box, kIdYes)) {
        return kIdYes;
      }
      return box.closeAnswer;
    }
    const int chosen = AnswerChoice(choices, choices.size(), event.line);
    // A negative index names no choice: the hint is printed and the question asked again.
    if (chosen >= 0) return box.buttons[static_cast<size_t>(chosen)].id;
    terminal_.Print(WrongAnswerHint(choices, choices.size()));
  }
}

// A relative path is taken from the start directory, where the chooser "is".
std::optional<std::string> ConsoleUserInterface::ChooseDirectory(const std::string& title,
                                                                 const std::string& startDir,
                                                                 const std::string& fileName) {
  const CDirSelectDlg chooser(fs_, title, startDir, fileName);
  terminal_.Print(Header(CDirSelectDlg::kCaption) + chooser.Title() + "\n");
  std::string prompt = FormatPrintf(console_text::kDirectoryPrompt, chooser.FileName().c_str());
  // The Enter default is offered only when there is a start directory.
  if (!startDir.empty()) prompt += FormatPrintf(console_text::kDirectoryDefault, startDir.c_str());
  prompt += FormatPrintf(console_text::kDirectoryCancel, kCancelWord);
  for (;;) {
    const InputEvent event = terminal_.Ask(prompt);
    if (event.kind != InputKind::kLine) {
      terminal_.Print("\n");
      return std::nullopt;
    }
    const std::string typed = TypedPath(event.line);
    if (typed == kCancelWord) return std::nullopt;
    std::string directory =
        typed.empty() || !IsPathSeparator(typed[0]) ? JoinPath(startDir, typed) : typed;
    if (!directory.empty()) {
      const std::string full = fs_.FullPath(directory);
      // When FullPath gives nothing, the joined path is kept, so the message names what was tried.
      if (!full.empty()) directory = full;
    }
    // The chooser's own answer is returned, not the typed directory.
    if (std::optional<std::string> accepted = chooser.Accept(directory)) return accepted;
    // Tells a missing directory apart from one that lacks the cabinet.
    terminal_.Print(fs_.DirectoryExists(directory)
                        ? FormatPrintf(console_text::kDirectoryLacksFile, directory.c_str(),
                                       chooser.FileName().c_str())
                        : FormatPrintf(console_text::kNoSuchDirectory, directory.c_str()));
  }
}

bool ConsoleUserInterface::PromptRestart() {
  // A Yes/No box closes with No, so Ctrl+C or the end of the input means no restart.
  return ShowMessageBox(console_text::kRestartText, console_text::kRestartCaption,
                        mb::kYesNo | mb::kIconQuestion) == kIdYes;
}

void ConsoleUserInterface::ShowAbout(const std::string& caption,
                                     const std::vector<std::string>& lines) {
  // One text per line in a box with a single OK button.
  ShowMessageBox(JoinWith(lines, "\n"), caption, mb::kOk);
}

}  // namespace tavo
