// The console front end: the setup dialog and the questions to the user share one
// terminal, so that a question ends the progress line before it is printed.
#include "platform/file_system.h"
#include "ui/console/console_dialog_view.h"
#include "ui/console/console_terminal.h"
#include "ui/console/console_user_interface.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

class ConsoleFrontEnd final : public FrontEnd {
 public:
  ConsoleFrontEnd(const FileSystem& fs, int inFd, int outFd, const StopSignals* stop)
      : terminal_(inFd, outFd, stop), ui_(fs, terminal_), view_(terminal_, ui_) {}

  DialogView& View() override { return view_; }
  UserInterface& Ui() override { return ui_; }

 private:
  ConsoleTerminal terminal_;
  ConsoleUserInterface ui_;
  ConsoleDialogView view_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeConsoleFrontEnd(const FileSystem& fs, int inFd, int outFd,
                                              const StopSignals* stop) {
  return std::make_unique<ConsoleFrontEnd>(fs, inFd, outFd, stop);
}

}  // namespace tavo
