#pragma once
// The three faces of the program: a desktop window, a terminal, or none.
#include <memory>
#include <string>
#include <string_view>

#include "common/user_interface.h"
#include "ui/dialog_view.h"

namespace tavo {

enum class FrontEndKind { kGui, kConsole, kHeadless };

// A front end owns the dialog's view and the questions to the user.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual DialogView& View() = 0;
  virtual UserInterface& Ui() = 0;
};

class FileSystem;
class StopSignals;

// Answers every question as a silent run does (no box: 0, Abort/Retry/Ignore: 0,
// no directory, no restart) and shows nothing; it never touches a display or a
// terminal. Its view runs the posted OK click and ends.
std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

// A terminal: questions as prompts on `outFd` answered on `inFd`, a one-line
// progress bar, Ctrl+C asks the cancel question. The directory chooser accepts only
// a directory holding the named cabinet (checked through `fs`). Once `stop` has seen
// a stop signal, every question gets the answer of a closed terminal.
std::unique_ptr<FrontEnd> MakeConsoleFrontEnd(const FileSystem& fs, int inFd, int outFd,
                                              const StopSignals* stop = nullptr);

// The desktop window, from the GUI module loaded at run time; nullptr with `error`
// set when the module or the display cannot be had. A stop signal seen by `stop`
// closes the box or chooser on screen as a cancel, and every later one at once.
std::unique_ptr<FrontEnd> LoadGuiFrontEnd(const FileSystem& fs, std::string* error,
                                          const StopSignals* stop = nullptr);

}  // namespace tavo
