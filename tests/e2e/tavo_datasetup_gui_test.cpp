// tavo-datasetup started on a desktop as a user starts it, on a virtual display of
// the test's own: the user reads the window as a screen reader reads it (the
// accessibility bus), clicks with the mouse (xdotool) and looks at screenshots.
// The program is the built one, on a medium and an installation generated in a
// temporary directory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/message_catalogue.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/numbered_medium.h"
#include "support/screen_reader.h"
#include "support/server_process.h"
#include "support/stored_installation.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "ui/auxiliary_dialogs.h"

namespace tavo {
namespace {

using namespace std::chrono_literals;
using test::Accessible;
using test::AccessibleState;
using test::TempDir;

// A liveness bound for every wait on the program, never a timing expectation.
constexpr auto kPatience = 60s;
constexpr int kFiles = 2000;
constexpr const char* kCaption = "Data update – medium 12";

std::string English(int id) { return LookupAppString(id, 1033, "Tavo"); }

// A label as the user reads it: a wrapped text is one line again.
std::string Plain(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Polls `done` until it holds or the patience is gone.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string ProgramDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dir(path, n > 0 ? static_cast<size_t>(n) : 0);
  return dir.substr(0, dir.rfind('/'));
}

// The program in a process group of its own, so that the commands it runs go with
// it: a test that fails on the way kills the group by its id, and the program
// dies with the test program.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& errFile) {
    std::vector<std::string> words = {std::string(TAVO_BIN_DIR) + "/tavo-datasetup"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> entries = env;
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    // Both sides set the group, so that a kill cannot come before it exists.
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~RunningProgram() {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  bool Signal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }
  // The exit status once the program has ended (-1 for a signal).
  std::optional<int> Ended() {
    int status = 0;
    if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An object of the window's tree with what the screen reader says of it.
struct Control {
  Accessible object;
  std::string role;
  std::string name;
};

class GuiRunTest : public test::StoredInstallationTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "dbus-daemon", "gcab"}) {
      if (!test::ProgramOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::string error;
    display_ = test::VirtualDisplay::Start(1024, 768, &error);
    ASSERT_NE(display_, nullptr) << error;
    bus_ = test::AccessibilityBus::Start(display_->name(), dir_.path(), &error);
    ASSERT_NE(bus_, nullptr) << error;
    reader_ = test::ScreenReader::Connect(bus_->address(), &error);
    ASSERT_NE(reader_, nullptr) << error;
    // xdotool and import look at this display.
    setenv("DISPLAY", display_->name().c_str(), 1);
  }

  // A medium with one cabinet of kFiles files, and a control file whose command
  // after the extraction holds the run until the test has looked at the window:
  // the window then stays in a known state however fast the extraction went.
  void MakeMedium() {
    test::WriteNumberedFilesMedium(dir_, "medium", kFiles);
    // Tells the test it is there, then waits for the word to go on (for two
    // minutes at most, so that it never outlives a test that died).
    const std::string hold = dir_.Write("hold.sh", ": > '" + reached_ +
                                                       "'\n"
                                                       "i=0\n"
                                                       "while [ ! -e '" +
                                                       goOn_ +
                                                       "' ] && [ $i -lt 2400 ]; do\n"
                                                       "  sleep 0.05; i=$((i+1))\n"
                                                       "done\n");
    dir_.Write("medium/control.xml", std::string("<root><init version=\"35\" title=\"") + kCaption +
                                         "\"/><postextract><SHELL jsCommandExpr=\"'/bin/sh " +
                                         hold + "'\"/></postextract></root>");
  }

  // The program's environment: the test's display and accessibility bus, English
  // texts, the generated store, and the front end left to the program's choice.
  std::vector<std::string> ProgramEnvironment() const {
    return test::EnvironmentWith(
        {"DISPLAY=" + display_->name(), "AT_SPI_BUS_ADDRESS=" + bus_->address(), "LC_ALL=C",
         "TAVO_REGISTRY=" + store_},
        {"TAVO_UI", "WAYLAND_DISPLAY", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS", "LANG",
         "LANGUAGE", "LC_MESSAGES"});
  }

  // The window captioned `caption` of a program on the bus, once there is one.
  std::optional<Accessible> FindWindow(const std::string& caption) {
    std::optional<std::vector<Accessible>> applications = reader_->Applications();
    for (const Accessible& application : applications.value_or(std::vector<Accessible>{})) {
      for (const Accessible& window :
           reader_->Children(application).value_or(std::vector<Accessible>{})) {
        if (reader_->Name(window) == caption) return window;
      }
    }
    return std::nullopt;
  }

  // Every object below `parent`, in the tree's order.
  void CollectControls(const Accessible& parent, std::vector<Control>& controls) {
    for (const Accessible& child : reader_->Children(parent).value_or(std::vector<Accessible>{})) {
      controls.push_back(
          {child, reader_->Role(child).value_or("?"), Plain(reader_->Name(child).value_or("?"))});
      CollectControls(child, controls);
    }
  }

  std::string Name(const Accessible& object) {
    return Plain(reader_->Name(object).value_or("(no answer: " + reader_->error() + ")"));
  }

  static bool Click(const test::ScreenRect& target) {
    return test::RunTool({"timeout", "30", "xdotool", "mousemove",
                          std::to_string(target.x + target.width / 2),
                          std::to_string(target.y + target.height / 2), "click", "1"})
               .status == 0;
  }

  // Saves what the screen shows now beside the test program, for people to look at.
  static bool SaveScreen(const std::string& name) {
    const std::string dir = ProgramDirectory() + "/gui_screenshots";
    test::RunTool({"mkdir", "-p", dir});
    return test::SaveScreenshot(dir + "/" + name);
  }

  std::string reached_ = dir_.Sub("hold-reached");
  std::string goOn_ = dir_.Sub("hold-go-on");
  std::unique_ptr<test::VirtualDisplay> display_;
  std::unique_ptr<test::AccessibilityBus> bus_;
  std::unique_ptr<test::ScreenReader> reader_;
};

TEST_F(GuiRunTest, OkStartsTheRunTheBarFillsAndExitEndsIt) {
  ASSERT_NO_FATAL_FAILURE(MakeMedium());
  const std::string errFile = dir_.Sub("stderr.txt");
  RunningProgram program({medium_}, ProgramEnvironment(), errFile);
  ASSERT_TRUE(program.started());
  auto said = [&] {
    return "\nprogram said: " + TempDir::Read(errFile) + "\nscreen reader: " + reader_->error();
  };

  // The window appears with the control file's title as its caption.
  std::optional<Accessible> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindWindow(kCaption)) || program.Ended(); }));
  ASSERT_TRUE(window) << said();
  std::vector<Control> controls;
  CollectControls(*window, controls);
  auto named = [&](const std::string& role, const std::string& name) -> const Control* {
    for (const Control& control : controls) {
      if (control.role == role && control.name == name) return &control;
    }
    return nullptr;
  };
  std::vector<std::string> buttons, labels;
  for (const Control& control : controls) {
    if (control.role == "push button") buttons.push_back(control.name);
    if (control.role == "label") labels.push_back(control.name);
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{English(111), English(112)}));
  // The question, the status caption and the status line, empty before the run.
  EXPECT_THAT(labels, ::testing::UnorderedElementsAre(English(113), English(133), ""));
  const Control* ok = named("push button", English(111));
  const Control* cancel = named("push button", English(112));
  const Control* question = named("label", English(113));
  const Control* status = named("label", "");
  const Control* bar = nullptr;
  for (const Control& control : controls) {
    if (control.role == "progress bar") bar = &control;
  }
  ASSERT_TRUE(ok && cancel && question && status && bar) << said();
  EXPECT_EQ(reader_->Has(ok->object, AccessibleState::kSensitive), true);
  EXPECT_EQ(reader_->Value(bar->object), 0.0);
  const std::optional<test::ScreenRect> okRect = reader_->Extents(ok->object);
  const std::optional<test::ScreenRect> cancelRect = reader_->Extents(cancel->object);
  const std::optional<test::ScreenRect> barRect = reader_->Extents(bar->object);
  ASSERT_TRUE(okRect && cancelRect && barRect) << said();

  // The user clicks once the window is drawn: the button is no longer the bare
  // screen behind it. That screen shows the bar empty.
  const int okX = okRect->x + okRect->width / 2, okY = okRect->y + okRect->height / 2;
  std::optional<test::Screenshot> empty;
  ASSERT_TRUE(WaitUntil([&] {
    empty = test::TakeScreenshot();
    if (!empty || !empty->Holds(okX, okY)) return false;
    const uint8_t* button = empty->At(okX, okY);
    return !std::equal(button, button + 3, empty->At(0, 0));
  })) << "the window was never drawn";
  EXPECT_TRUE(SaveScreen("setup_run_waiting.png"));
  ASSERT_TRUE(Click(*okRect));

  // The run extracts every file and then waits in the control file's command.
  ASSERT_TRUE(WaitUntil([&] { return Exists(reached_) || program.Ended(); }));
  ASSERT_TRUE(Exists(reached_)) << said();
  EXPECT_EQ(Name(question->object), English(106));
  EXPECT_EQ(Name(status->object), "\texecute : SHELL");
  EXPECT_EQ(reader_->Has(ok->object, AccessibleState::kSensitive), false);
  EXPECT_EQ(Name(cancel->object), English(112));
  EXPECT_EQ(reader_->Value(bar->object), 1.0) << said();
  // What is drawn agrees: the bar is filled to its end.
  double fill = -1;
  for (int attempt = 0; attempt < 100 && fill < 0.97; ++attempt) {
    if (std::optional<test::Screenshot> shot = test::TakeScreenshot()) {
      fill = test::FilledShare(*empty, *shot, *barRect);
    }
  }
  EXPECT_NEAR(fill, 1.0, 0.03);
  EXPECT_TRUE(SaveScreen("setup_run_running.png"));
  dir_.Write("hold-go-on", "");

  // The run ends: the dialog says so and Cancel has become Exit.
  ASSERT_TRUE(WaitUntil([&] { return Name(question->object) == English(103) || program.Ended(); }));
  EXPECT_EQ(Name(question->object), English(103)) << said();
  EXPECT_EQ(Name(cancel->object), English(107));
  EXPECT_EQ(Name(status->object), "");
  EXPECT_TRUE(SaveScreen("setup_run_finished.png"));
  ASSERT_TRUE(Click(*cancelRect));
  ASSERT_TRUE(WaitUntil([&] { return program.Ended().has_value(); })) << said();
  EXPECT_EQ(program.Ended(), 0) << said();

  int missing = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string index = std::to_string(i);
    missing += TempDir::Read(product_ + "/data/f" + index + ".txt") != "content " + index;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_NE(Log().find("CSetupDlg:: OK"), std::string::npos);
}

TEST_F(GuiRunTest, AStopSignalClosesTheDiscChooserAndTheRunEndsAsAnAbort) {
  // The cabinet is listed on a second disc that is nowhere: the run asks for it.
  test::WriteNumberedFilesMedium(dir_, "medium", 2);
  dir_.Write("medium/setup.xml",
             R"(<setup><cab name="KDS.A.DE.CAB" disk="2" version="2010-01-01"/></setup>)");
  std::rename((medium_ + "/KDS.A.DE.CAB").c_str(), dir_.Sub("KDS.A.DE.CAB").c_str());
  dir_.Write("medium/control.xml",
             std::string("<root><init version=\"35\" title=\"") + kCaption + "\"/></root>");
  const std::string errFile = dir_.Sub("stderr.txt");
  RunningProgram program({"/R", medium_}, ProgramEnvironment(), errFile);
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(WaitUntil([&] { return FindWindow(CDirSelectDlg::kCaption) || program.Ended(); }));
  ASSERT_FALSE(program.Ended()) << TempDir::Read(errFile);
  ASSERT_TRUE(program.Signal(SIGTERM));
  // Ended like a cancel, not left waiting for an answer nobody gives.
  ASSERT_TRUE(WaitUntil([&] { return program.Ended().has_value(); })) << TempDir::Read(errFile);
  EXPECT_EQ(program.Ended(), 3) << TempDir::Read(errFile);
  EXPECT_NE(Log().find("DISK 2;CANCEL"), std::string::npos) << Log();
  EXPECT_NE(Log().find("~~~~ END ~~~~"), std::string::npos) << Log();
}

}  // namespace
}  // namespace tavo
