// The module's entry: starts the toolkit on first use and hands out front ends.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "ui/gui/about_box.h"
#include "ui/gui/directory_chooser.h"
#include "ui/gui/gui_common.h"
#include "ui/gui/gui_module.h"
#include "ui/gui/message_boxes.h"
#include "ui/gui/setup_window.h"
#include "ui/gui/stop_watch.h"

namespace tavo::gui {
namespace {

class GuiApp : public wxApp {
 public:
  // The command line is the program's, not the toolkit's.
  bool OnInit() override { return true; }
};

// Keeps what the toolkit logs while it starts, to put into the loader's error.
class StartLog : public wxLog {
 public:
  std::string text;

 protected:
  void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
    text += (text.empty() ? "" : "; ") + FromWx(message);
  }
};

void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& message) {
  // The toolkit's own handler opens a box and waits for a click; a setup run must not.
  std::fprintf(stderr, "tavo-gui: toolkit assertion %s failed in %s (%s:%d): %s\n",
               FromWx(cond).c_str(), FromWx(func).c_str(), FromWx(file).c_str(), line,
               FromWx(message).c_str());
}

int liveFrontEnds = 0;

// At exit, when no window of ours is left, the toolkit gives back what it holds.
// With a window left (exit called from a handler) it must not: it would delete
// windows that their owners delete again.
void StopToolkit() {
  if (liveFrontEnds == 0) wxEntryCleanup();
}

// Starts the toolkit once per process; a failed start is not retried.
bool StartToolkit(std::string* error) {
  enum class State { kNotTried, kUp, kFailed };
  static State state = State::kNotTried;
  static std::string failure;
  if (state == State::kNotTried) {
    static char name[] = "tavo-datasetup";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    // The toolkit may set the C locale from the environment; the engine formats and
    // parses numbers under the one the program chose.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // The log system owns its target and may replace it while the toolkit starts.
    auto* log = new StartLog;
    wxLog* previous = wxLog::SetActiveTarget(log);
    const bool started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    wxLog* current = wxLog::SetActiveTarget(previous);
    const std::string logged = current == log ? log->text : std::string();
    delete current;
    std::setlocale(LC_ALL, locale.c_str());
    if (started) {
      state = State::kUp;
      // Messages of the toolkit go to standard error, never into a window of their own.
      delete wxLog::SetActiveTarget(new wxLogStderr);
      wxSetAssertHandler(ReportAssertion);
      std::atexit(StopToolkit);
    } else {
      state = State::kFailed;
      failure = "the desktop cannot be used: " +
                (logged.empty() ? std::string("the toolkit did not start") : logged);
    }
  }
  if (state == State::kFailed && error) *error = failure;
  return state == State::kUp;
}

class GuiUserInterface final : public UserInterface {
 public:
  GuiUserInterface(const GuiModuleHost& host, const SetupWindow& window)
      : host_(host), window_(window) {}

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    return gui::ShowMessageBox(window_.BoxParent(), text, caption, style);
  }
  std::optional<std::string> ChooseDirectory(const std::string& title, const std::string& startDir,
                                             const std::string& fileName) override {
    return ChooseDiscDirectory(window_.BoxParent(), host_, title, startDir, fileName);
  }
  bool PromptRestart() override { return AskRestart(window_.BoxParent()); }
  void ShowAbout(const std::string& caption, const std::vector<std::string>& lines) override {
    ShowAboutBox(window_.BoxParent(), caption, lines);
  }

 private:
  const GuiModuleHost& host_;
  const SetupWindow& window_;
};

class GuiFrontEnd final : public FrontEnd {
 public:
  explicit GuiFrontEnd(const GuiModuleHost& host)
      : ui_(host, window_), stopWatch_(host, [this] { window_.AnswerStop(); }) {
    ++liveFrontEnds;
  }
  ~GuiFrontEnd() override { --liveFrontEnds; }
  DialogView& View() override { return window_; }
  UserInterface& Ui() override { return ui_; }

 private:
  SetupWindow window_;
  GuiUserInterface ui_;
  StopWatch stopWatch_;
};

}  // namespace
}  // namespace tavo::gui

wxIMPLEMENT_APP_NO_MAIN(tavo::gui::GuiApp);

extern "C" __attribute__((visibility("default"))) tavo::FrontEnd* tavo_gui_create_front_end_v2(
    const tavo::GuiModuleHost& host, std::string* error) {
  static_assert(std::is_same_v<decltype(&tavo_gui_create_front_end_v2), tavo::GuiModuleEntry>);
  if (!tavo::gui::StartToolkit(error)) return nullptr;
  return new tavo::gui::GuiFrontEnd(host);
}
