// The desktop front end on a virtual X display of the test's own, driven as a user
// drives it: xdotool moves the pointer, clicks and types, screenshots show what is
// drawn. The program's side is a scripted stand-in for the dialog logic; the
// user's side runs on a thread of its own while the window's loop runs here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/dirctrl.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "common/message_catalogue.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/front_end.h"
#include "ui/gui/directory_chooser.h"
#include "ui/gui/setup_window.h"
// Last: Xlib's macros (None, Status, True) would clash with what comes before.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A liveness bound for waits on the other side, never a timing expectation.
constexpr auto kPatience = 60s;

// The directory of the running test binary, where Save puts its screenshots. readlink does not end
// the path with a null byte, so the string is built from the returned length; on failure n is -1,
// the string is empty and substr with rfind's npos leaves it empty. Example: /build/tests/ui_tests
// gives /build/tests.
std::string ProgramDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dir(path, n > 0 ? static_cast<size_t>(n) : 0);
  return dir.substr(0, dir.rfind('/'));
}

// A label as the user reads it: a wrapped text is one line again.
std::string Plain(const wxString& label) {
  std::string text = label.utf8_string();
  // Each line break becomes one space: a label wrapped as "Die Daten\nwerden" reads "Die Daten
  // werden", so comparisons do not depend on where the line was broken.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Walks wxTopLevelWindows, so its callers run it on the window's thread through Look. Hidden
// windows are skipped; the first shown one whose UTF-8 title matches exactly wins, and nullptr
// comes back when none does.
wxTopLevelWindow* TopLevelTitled(const std::string& title) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (top && top->IsShown() && top->GetTitle().utf8_string() == title) return top;
  }
  return nullptr;
}

// Only direct children are read, in the toolkit's child order; ReadChooser takes the first as the
// chooser's prompt, and the box tests compare the whole list.
std::vector<std::string> StaticTexts(wxWindow* parent) {
  std::vector<std::string> texts;
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(Plain(text->GetLabel()));
  }
  return texts;
}

// The icon a box shows, as an image; an empty one when it shows none.
wxImage IconOf(wxWindow* parent) {
  // A null parent iterates an empty list and so yields an empty image, the same as a box without
  // an icon. Only the first shown bitmap counts.
  for (wxWindow* child : parent ? parent->GetChildren() : wxWindowList()) {
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(child); icon && icon->IsShown()) {
      return icon->GetBitmap().ConvertToImage();
    }
  }
  return wxImage();
}

// Sizes are compared first, so std::equal never reads past the end of b's data; then the RGB
// bytes, three per pixel, are compared, and alpha plays no part.
bool SameImage(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

// What the setup window shows; read on the window's thread.
struct SetupWindowState {
  // Label texts as Plain gives them, with line breaks as spaces.
  std::string caption, question, status, statusCaption, ok, cancel;
  bool okShown = false, okEnabled = false;
  // -1 stays when no setup window is found, which tells a missing window from an empty gauge.
  int gaugeValue = -1, gaugeRange = -1;
  wxRect okRect, cancelRect, gaugeRect;  // on the screen
};

// Finds the window by its name rather than its title, so it works whatever caption is set. Without
// such a window every field keeps its default; with one, each control is looked up by its
// DialogControl id. It touches the toolkit, so it runs in a handler on the window's thread or
// through User::Look.
SetupWindowState ReadSetupWindow() {
  SetupWindowState state;
  auto* dialog =
      dynamic_cast<wxTopLevelWindow*>(wxWindow::FindWindowByName(gui::SetupWindow::kWindowName));
  if (!dialog) return state;
  // GetLabelText gives the label without mnemonic markers, so a question holding " & " is compared
  // as the user reads it.
  auto label = [dialog](DialogControl id) {
    return Plain(
        dynamic_cast<wxControl*>(dialog->FindWindow(static_cast<int>(id)))->GetLabelText());
  };
  state.caption = dialog->GetTitle().utf8_string();
  state.question = label(DialogControl::kQuestionText);
  state.status = label(DialogControl::kStatusLine);
  state.statusCaption = label(DialogControl::kStatusCaption);
  state.ok = label(DialogControl::kOkButton);
  state.cancel = label(DialogControl::kCancelButton);
  wxWindow* ok = dialog->FindWindow(static_cast<int>(DialogControl::kOkButton));
  state.okShown = ok->IsShown();
  state.okEnabled = ok->IsEnabled();
  // Screen coordinates, so the user's thread can hand them straight to xdotool's mousemove in
  // Click.
  state.okRect = ok->GetScreenRect();
  state.cancelRect =
      dialog->FindWindow(static_cast<int>(DialogControl::kCancelButton))->GetScreenRect();
  auto* gauge =
      dynamic_cast<wxGauge*>(dialog->FindWindow(static_cast<int>(DialogControl::kProgressBar)));
  state.gaugeValue = gauge->GetValue();
  state.gaugeRange = gauge->GetRange();
  state.gaugeRect = gauge->GetScreenRect();
  return state;
}

// The dialog logic's stand-in: records what the view hands it and runs the
// test's script for each.
class ScriptedController : public DialogController {
 public:
  // An empty script only records the event; each test sets just the handlers its case needs.
  std::function<void()> onInit, onOk, onCancel, onAbout;
  std::vector<std::string> events;

  void OnInitDialog() override { Run("init", onInit); }
  void OnOk() override { Run("ok", onOk); }
  void OnCancel() override { Run("cancel", onCancel); }
  void OnAbout() override { Run("about", onAbout); }

 private:
  // The name is recorded before the script runs, so a script that throws still leaves its event in
  // the list, as the failing-init case expects.
  void Run(const char* name, const std::function<void()>& script) {
    events.push_back(name);
    if (script) script();
  }
};

// Steps the program's side reaches and the user's side acknowledges.
class Handshake {
 public:
  // Program side: step `n` is on screen; the window keeps being served until the
  // user has acknowledged it.
  void Reach(int n, DialogView& view) {
    Announce(n);
    // Runs inside a handler on the window's thread, so it must process events itself while it
    // waits: otherwise the window could not redraw, and the user's Look calls, queued with
    // CallAfter, would never be answered. There is no time limit here; the user's side gives up
    // instead.
    while (Acknowledged() < n) {
      view.ProcessPendingEvents();
      std::this_thread::sleep_for(5ms);
    }
  }
  // Announces without waiting for an acknowledgement, for steps the user only needs to see;
  // notify_all wakes every Await.
  void Announce(int n) {
    std::lock_guard lock(mutex_);
    reached_ = n;
    changed_.notify_all();
  }
  // User side.
  bool Await(int n) {
    std::unique_lock lock(mutex_);
    // The predicate is reached_ >= n, so a later step also satisfies an earlier wait; false comes
    // back only when kPatience ran out first.
    return changed_.wait_for(lock, kPatience, [&] { return reached_ >= n; });
  }
  void Acknowledge(int n) {
    std::lock_guard lock(mutex_);
    // Only the last number counts: Reach compares it with its own step, so acknowledging 3 would
    // also release a Reach(1).
    acknowledged_ = n;
  }

 private:
  int Acknowledged() {
    std::lock_guard lock(mutex_);
    return acknowledged_;
  }
  // Guards both counters, which the window's thread and the user's thread each read and write.
  std::mutex mutex_;
  std::condition_variable changed_;
  int reached_ = 0;
  int acknowledged_ = 0;
};

// An X window a test looks for.
using WindowTest = std::function<bool(Display*, Window)>;

// Reads a property's raw bytes, at most 4096 32-bit units, without deleting it; a missing property
// gives an empty string. With format 32 each item takes sizeof(long) bytes, eight where long is
// eight bytes, which IsPopupMenu reads back as one long.
std::string Property(Display* display, Window window, const char* name, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                         &actualType, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit items as longs.
    value.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : format / 8));
    XFree(data);
  }
  return value;
}

// The title as window managers read it. GTK leaves out the older WM_NAME when a
// title does not fit the C locale, so xdotool's name search would miss it.
WindowTest TitleIs(const std::string& title) {
  // Compares the whole UTF-8 property with the title byte for byte, so a caption with umlauts or a
  // dash must be spelled exactly as it was set.
  return [title](Display* display, Window window) {
    return Property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False)) ==
           title;
  };
}

WindowTest IsPopupMenu() {
  return [](Display* display, Window window) {
    const std::string type = Property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // Fewer bytes than a long means no atom is set. Only the first atom of the list is compared,
    // so the popup menu type must come first.
    if (type.size() < sizeof(long)) return false;
    long atom = 0;
    std::memcpy(&atom, type.data(), sizeof atom);
    return static_cast<Atom>(atom) == XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  };
}

// The topmost window on screen that passes `test`; 0 when there is none. Without a
// window manager every toplevel is a child of the root.
Window VisibleWindow(Display* display, const WindowTest& test) {
  // XQueryTree lists the root's children from the bottom to the top of the stacking order, so the
  // last match the loop keeps is the topmost.
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && test(display, children[i])) {
      found = children[i];
    }
  }
  // The list belongs to Xlib and is freed here; a failing XQueryTree has already returned 0 above.
  if (children) XFree(children);
  return found;
}

// The user at the keyboard and mouse, on a thread of its own with its own
// connection to the display. A step that cannot be done ends the test program:
// the window's side would otherwise wait for the user forever.
class User {
 public:
  // The thread starts in the member initializer, so the script can begin before the constructor
  // returns. It opens a connection of its own, apart from the toolkit's, and calls the User's
  // helpers on this thread.
  explicit User(std::function<void(User&)> script)
      : thread_([this, script = std::move(script)] {
          display_ = XOpenDisplay(nullptr);
          if (!display_) GiveUp("cannot open the display");
          script(*this);
          XCloseDisplay(display_);
        }) {}
  // Joining here makes each test's block around User and RunModal end only once the script is
  // done, so the values the script wrote are read after it finished.
  ~User() { thread_.join(); }

  // The reason goes to stderr as well, because abort ends the process before the test framework
  // could report the failure.
  [[noreturn]] void GiveUp(const std::string& why) {
    ADD_FAILURE() << "the user gives up: " << why;
    std::fprintf(stderr, "the user gives up: %s\n", why.c_str());
    std::abort();
  }

  // Waits until a window that passes `test` is on screen.
  Window AwaitWindow(const WindowTest& test, const std::string& what) {
    // Polls every 10 ms; GiveUp does not return, so nothing needs returning after the loop.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Window window = VisibleWindow(display_, test)) return window;
      std::this_thread::sleep_for(10ms);
    }
    GiveUp(what + " never appeared");
  }
  void AwaitGone(const WindowTest& test, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The deadline is checked only while the window is still there, so a window already gone
    // returns at once.
    while (VisibleWindow(display_, test)) {
      if (std::chrono::steady_clock::now() >= deadline) GiveUp(what + " never went");
      std::this_thread::sleep_for(10ms);
    }
  }
  // What a window manager sends when the user clicks the window's close button.
  void Close(Window window) {
    // Zero-initialised, so the unused fields of the client message are zero.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // data.l[0] names the protocol; the Escape test expects this request to reach OnCancel like
    // the close button.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent with no event mask, so it goes to the window's owner; XFlush pushes it out at once,
    // since nothing else on this connection would.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  void Press(Window window, const std::string& keys) {
    // --sync makes xdotool wait until the window has the focus before the keys go out, and
    // --clearmodifiers lifts any held modifier for the keystroke. keys is one xdotool key name or
    // combination, such as "alt+n".
    Xdo({"windowfocus", "--sync", std::to_string(window), "key", "--clearmodifiers", keys});
  }
  // Keys for whoever holds the keyboard, as a menu does while it is open.
  void PressGrabbed(const std::vector<std::string>& keys) {
    // No window is named, so the keys go wherever the X server sends them now, which is the client
    // holding the grab.
    std::vector<std::string> args = {"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdo(args);
  }
  // Waits until another client holds the keyboard: a menu takes keys from then on.
  void AwaitKeyboardGrab(const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      // Probes by trying to grab the keyboard itself: AlreadyGrabbed means another client holds
      // it. A successful grab means nobody does, so it is released at once, and XSync makes sure
      // the release reached the server before the next try.
      const int grabbed = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                        GrabModeAsync, CurrentTime);
      if (grabbed == AlreadyGrabbed) return;
      if (grabbed == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(10ms);
    }
    GiveUp(what + " never took the keyboard");
  }
  void Type(Window window, const std::string& text) {
    // 5 ms between characters; the window is focused first, as in Press.
    Xdo({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "5", text});
  }
  void Click(const wxRect& target, int button = 1) {
    // Clicks the middle of the rectangle: one at x 100 with width 80 is clicked at x 140. Button 3
    // is the right button, which opens the context menu.
    Xdo({"mousemove", std::to_string(target.GetX() + target.GetWidth() / 2),
         std::to_string(target.GetY() + target.GetHeight() / 2), "click", std::to_string(button)});
  }

  // Asks the window's thread, which is in a loop of the toolkit, and waits for the answer.
  template <typename Result>
  Result Look(std::function<Result()> look) {
    std::promise<Result> answer;
    std::future<Result> future = answer.get_future();
    // CallAfter queues the lambda on the toolkit's event loop, so look runs on the window's
    // thread, and only while that thread serves events: in RunModal, in Reach or in a handler's
    // ProcessPendingEvents. The lambda refers to answer on this stack; Look never returns on a
    // timeout, since GiveUp ends the process.
    wxTheApp->CallAfter([&] { answer.set_value(look()); });
    if (future.wait_for(kPatience) != std::future_status::ready) {
      GiveUp("the window's thread does not answer");
    }
    return future.get();
  }
  void Await(Handshake& handshake, int step) {
    // A step that never comes ends the test program here rather than leaving the window's side
    // waiting.
    if (!handshake.Await(step)) GiveUp("step " + std::to_string(step) + " never came");
  }
  test::Screenshot Screen() {
    auto shot = test::TakeScreenshot();
    if (!shot) GiveUp("no screenshot");
    return *shot;
  }
  // Takes screenshots until the bar's fill ends near `share` of its width; the
  // last share measured.
  double AwaitFill(const test::Screenshot& empty, const wxRect& bar, double share) {
    // Retries because a screenshot may not show the new position yet: up to 100 shots, each
    // compared with the empty bar. The last share comes back even when none was within 0.03, so
    // the caller's EXPECT_NEAR reports it; for share 0.3, a measured 0.28 ends the loop and 0.25
    // does not.
    double measured = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      measured = test::FilledShare(empty, Screen(),
                                   {bar.GetLeft(), bar.GetTop(), bar.GetWidth(), bar.GetHeight()});
      if (std::abs(measured - share) < 0.03) break;
    }
    return measured;
  }
  void Save(const std::string& name) {
    // Screenshots land beside the test binary; mkdir -p leaves an existing directory alone, so
    // each Save can call it.
    const std::string dir = ProgramDirectory() + "/gui_screenshots";
    test::RunTool({"mkdir", "-p", dir});
    if (!test::SaveScreenshot(dir + "/" + name)) GiveUp("cannot save " + name);
  }

 private:
  void Xdo(std::vector<std::string> args) {
    // timeout 30 ends an xdotool that hangs, so the step fails with a status instead of blocking
    // the user's thread. After the three inserted words, args[3] is the xdotool command, such as
    // "key" or "mousemove", which names the failure.
    args.insert(args.begin(), {"timeout", "30", "xdotool"});
    const test::ToolResult result = test::RunTool(args);
    if (result.status != 0) {
      GiveUp("xdotool " + args[3] + " failed (" + std::to_string(result.status) + ")");
    }
  }

  // The thread sets the display as soon as it starts: the display is initialised first.
  Display* display_ = nullptr;
  std::thread thread_;
};

class GuiFrontEndTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Without Xvfb, xdotool or import the display stays null and SetUp
  // skips each test.
  static void SetUpTestSuite() {
    if (!test::ProgramOnPath("Xvfb") || !test::ProgramOnPath("xdotool") ||
        !test::ProgramOnPath("import")) {
      return;
    }
    // The user's side talks to the display from its own thread.
    XInitThreads();
    std::string error;
    // release: the display object is never deleted, so the server runs until the process ends.
    display_ = test::VirtualDisplay::Start(1024, 768, &error).release();
    ASSERT_NE(display_, nullptr) << error;
    // DISPLAY is overwritten so the toolkit, xdotool and each XOpenDisplay(nullptr) here use the
    // virtual display; WAYLAND_DISPLAY is removed so the toolkit connects to X.
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // No session bus here: the accessibility bridge would only wait for one.
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  // The toolkit stays connected until the process ends, so the display stays too.

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
    std::string error;
    // Each test gets a front end of its own, loaded only after the skip check.
    front_ = LoadGuiFrontEnd(fs_, &error);
    ASSERT_NE(front_, nullptr) << error;
  }

  DialogView& view() { return front_->View(); }
  UserInterface& ui() { return front_->Ui(); }

  // Serves the toolkit until no window titled `title` is on screen, so that the
  // next step cannot find a box that is on its way out.
  void ServeUntilGone(const std::string& title) {
    // A connection of its own, apart from the toolkit's, used only to ask the server what is
    // mapped.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The deadline ends the loop too; the EXPECT below then reports the window that stayed.
    while (VisibleWindow(display, TitleIs(title)) && std::chrono::steady_clock::now() < deadline) {
      view().ProcessPendingEvents();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(VisibleWindow(display, TitleIs(title)), 0u) << title;
    XCloseDisplay(display);
  }

  // Shared by all tests of the suite and set once in SetUpTestSuite.
  static inline test::VirtualDisplay* display_ = nullptr;
  PosixFileSystem fs_;
  std::unique_ptr<FrontEnd> front_;
};

TEST_F(GuiFrontEndTest, ARunShowsItsTextsAndCaptionAndTheBarMoves) {
  const std::string caption = "Datensetup – Testmedium 7";
  ScriptedController controller;
  Handshake steps;
  // Start values are the opposite of what is expected, so an onInit that never ran fails the
  // checks.
  bool visibleAtInit = true, existsAtInit = false;
  SetupWindowState running, finished;
  wxRect bar;
  // Runs inside RunModal before the window is on screen, as visibleAtInit shows.
  controller.onInit = [&] {
    view().SetCaption(caption);
    view().SetText(DialogControl::kQuestionText,
                   "Möchten Sie die Daten & Tabellen des Mediums jetzt einrichten?");
    view().SetText(DialogControl::kStatusCaption, "Status:");
    view().SetText(DialogControl::kOkButton, "OK");
    view().SetText(DialogControl::kCancelButton, "Abbrechen");
    visibleAtInit = view().IsVisible();
    existsAtInit = view().Exists();
  };
  controller.onOk = [&] {
    view().EnableControl(DialogControl::kOkButton, false);
    view().SetText(DialogControl::kQuestionText, "Die Daten werden eingerichtet.");
    // Range 10, so position 3 should fill 0.3 of the bar and position 7 should fill 0.7.
    view().SetProgressRange(10);
    view().SetProgressPosition(0);
    // Written on the window's thread before step 1 is announced, and read by the user's thread
    // only after it awaited that step, both under the handshake's lock.
    bar = ReadSetupWindow().gaugeRect;
    // Step 1: the bar is at 0, and the user's screenshot of it becomes the empty reference for
    // both fill measurements.
    steps.Reach(1, view());
    view().SetText(DialogControl::kStatusLine, "/media/cdrom/CD1/data/hs2._.de.cab");
    view().SetProgressPosition(3);
    steps.Reach(2, view());
    // Read only after the user acknowledged step 2, so the fill at 3 has already been measured.
    running = ReadSetupWindow();
    view().SetProgressPosition(7);
    steps.Reach(3, view());
    view().SetText(DialogControl::kQuestionText, "Die Daten sind eingerichtet.");
    view().SetText(DialogControl::kStatusLine, "");
    view().SetText(DialogControl::kCancelButton, "Exit");
    // Read after step 3 is acknowledged; the position stays at 7, as the checks below expect.
    finished = ReadSetupWindow();
  };
  // Only the Exit click at the end reaches here, and it ends the dialog as cancelled.
  controller.onCancel = [&] { view().EndDialog(kDialogCancelled); };

  SetupWindowState waiting;
  double at3 = -1, at7 = -1;
  int result = -1;
  {
    User user([&](User& u) {
      u.AwaitWindow(TitleIs(caption), "the setup window");
      waiting = u.Look<SetupWindowState>(ReadSetupWindow);
      // The click makes onOk run inside RunModal on the test's thread while this script goes on.
      u.Click(waiting.okRect);
      u.Await(steps, 1);
      const test::Screenshot empty = u.Screen();
      steps.Acknowledge(1);
      u.Await(steps, 2);
      at3 = u.AwaitFill(empty, bar, 0.3);
      u.Save("setup_window_running.png");
      steps.Acknowledge(2);
      u.Await(steps, 3);
      at7 = u.AwaitFill(empty, bar, 0.7);
      steps.Acknowledge(3);
      // "Exit" is where Cancel was.
      u.Click(waiting.cancelRect);
    });
    // RunModal serves the window on this thread until onCancel ends it; the block then waits for
    // the user's thread to finish.
    result = view().RunModal(controller);
  }

  EXPECT_EQ(result, kDialogCancelled);
  EXPECT_EQ(controller.events, (std::vector<std::string>{"init", "ok", "cancel"}));
  EXPECT_FALSE(visibleAtInit);
  EXPECT_TRUE(existsAtInit);
  // After RunModal the window is gone, but Caption still gives the last caption set.
  EXPECT_FALSE(view().Exists());
  EXPECT_FALSE(view().IsVisible());
  EXPECT_EQ(view().Caption(), caption);

  EXPECT_EQ(waiting.caption, caption);
  EXPECT_EQ(waiting.question, "Möchten Sie die Daten & Tabellen des Mediums jetzt einrichten?");
  EXPECT_EQ(waiting.statusCaption, "Status:");
  EXPECT_EQ(waiting.status, "");
  EXPECT_EQ(waiting.ok, "OK");
  EXPECT_EQ(waiting.cancel, "Abbrechen");
  EXPECT_TRUE(waiting.okEnabled);

  EXPECT_EQ(running.question, "Die Daten werden eingerichtet.");
  EXPECT_EQ(running.status, "/media/cdrom/CD1/data/hs2._.de.cab");
  EXPECT_FALSE(running.okEnabled);
  EXPECT_EQ(running.gaugeRange, 10);
  EXPECT_EQ(running.gaugeValue, 3);
  EXPECT_NEAR(at3, 0.3, 0.03);
  EXPECT_NEAR(at7, 0.7, 0.03);

  EXPECT_EQ(finished.question, "Die Daten sind eingerichtet.");
  EXPECT_EQ(finished.status, "");
  EXPECT_EQ(finished.cancel, "Exit");
  EXPECT_EQ(finished.gaugeValue, 7);
}

TEST_F(GuiFrontEndTest, EnterStartsTheRunAndACancelConfirmedMeanwhileReachesTheRun) {
  const std::string caption = "Datensetup Abbruch";
  ScriptedController controller;
  Handshake steps;
  bool running = false, cancelRequested = false, cancelDuringRun = false;
  int answer = -1;
  controller.onInit = [&] { view().SetCaption(caption); };
  // onOk does not return until the cancel is confirmed: its loop processes events, the Cancel
  // click arrives through them, and so onCancel and its message box run nested inside onOk.
  controller.onOk = [&] {
    running = true;
    view().SetProgressRange(100);
    // Only announced: the loop below serves events itself, so no acknowledgement is needed.
    steps.Announce(1);
    for (int i = 0; !cancelRequested; ++i) {
      // i % 100 keeps the position within the range of 100, running 0 to 99 and again.
      view().SetProgressPosition(i % 100);
      view().ProcessPendingEvents();
      std::this_thread::sleep_for(5ms);
    }
    running = false;
    // The run ends the dialog, so RunModal returns kDialogOk although a cancel was confirmed.
    view().EndDialog(kDialogOk);
  };
  controller.onCancel = [&] {
    cancelDuringRun = running;
    answer = ui().ShowMessageBox("Wollen Sie wirklich abbrechen?", "Abbrechen?",
                                 mb::kYesNo | mb::kIconQuestion);
    // Return at the question presses Yes, so the loop in onOk ends.
    cancelRequested = answer == kIdYes;
  };

  int result = -1;
  {
    User user([&](User& u) {
      const Window window = u.AwaitWindow(TitleIs(caption), "the setup window");
      // Return on the freshly shown window presses OK and starts the run.
      u.Press(window, "Return");
      u.Await(steps, 1);
      u.Click(u.Look<SetupWindowState>(ReadSetupWindow).cancelRect);
      u.Press(u.AwaitWindow(TitleIs("Abbrechen?"), "the cancel question"), "Return");
    });
    result = view().RunModal(controller);
  }
  EXPECT_EQ(result, kDialogOk);
  EXPECT_EQ(controller.events, (std::vector<std::string>{"init", "ok", "cancel"}));
  EXPECT_TRUE(cancelDuringRun);
  EXPECT_EQ(answer, kIdYes);
}

TEST_F(GuiFrontEndTest, APostedClickRunsInTheLoopAndHidingDoesNotEndIt) {
  const std::string caption = "Datensetup still";
  ScriptedController controller;
  bool okRanDuringInit = true, okButtonShown = true, onScreen = false, goneFromScreen = false;
  bool visibleAfterHide = true, existsAfterHide = false;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Serves the window until the X server shows it as `shown`.
  auto awaitScreen = [&](bool shown) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      view().ProcessPendingEvents();
      if ((VisibleWindow(display, TitleIs(caption)) != 0) == shown) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  controller.onInit = [&] {
    view().SetCaption(caption);
    view().ShowControl(DialogControl::kOkButton, false);
    // The click is posted, not run at once: onOk runs later from the loop, after onInit returned,
    // as okRanDuringInit checks.
    view().PostOkClick();
    okRanDuringInit = controller.events.size() > 1;
  };
  controller.onOk = [&] {
    // The OK button is hidden, yet the posted click still reaches onOk.
    okButtonShown = ReadSetupWindow().okShown;
    onScreen = awaitScreen(true);
    // Hide takes the window off the screen but keeps it, and RunModal goes on until EndDialog.
    view().Hide();
    visibleAfterHide = view().IsVisible();
    existsAfterHide = view().Exists();
    goneFromScreen = awaitScreen(false);
    view().EndDialog(kDialogOk);
  };

  EXPECT_EQ(view().RunModal(controller), kDialogOk);
  XCloseDisplay(display);
  EXPECT_EQ(controller.events, (std::vector<std::string>{"init", "ok"}));
  EXPECT_FALSE(okRanDuringInit);
  EXPECT_FALSE(okButtonShown);
  EXPECT_TRUE(onScreen);
  EXPECT_FALSE(visibleAfterHide);
  EXPECT_TRUE(existsAfterHide);
  EXPECT_TRUE(goneFromScreen);
}

TEST_F(GuiFrontEndTest, EndingOrFailingBeforeTheLoopAndFailingInIt) {
  {
    ScriptedController closesAtOnce;
    // EndDialog in onInit wins over the click posted just before it, so the posted OK never runs.
    closesAtOnce.onInit = [&] {
      view().PostOkClick();
      view().EndDialog(kDialogCancelled);
    };
    EXPECT_EQ(view().RunModal(closesAtOnce), kDialogCancelled);
    EXPECT_EQ(closesAtOnce.events, (std::vector<std::string>{"init"}));
  }
  {
    ScriptedController failsInInit;
    // The exception leaves RunModal, and the window is gone afterwards.
    failsInInit.onInit = [] { throw std::runtime_error("init failed"); };
    EXPECT_THROW(view().RunModal(failsInInit), std::runtime_error);
    EXPECT_FALSE(view().Exists());
    EXPECT_EQ(failsInInit.events, (std::vector<std::string>{"init"}));
  }
  {
    ScriptedController failsInOk;
    // The exception is thrown from inside the loop, through the posted OK click.
    failsInOk.onInit = [&] { view().PostOkClick(); };
    failsInOk.onOk = [] { throw std::runtime_error("run failed"); };
    EXPECT_THROW(view().RunModal(failsInOk), std::runtime_error);
    EXPECT_FALSE(view().Exists());
    EXPECT_FALSE(view().IsVisible());
  }
  {
    // The window serves the next run as if nothing had happened.
    ScriptedController next;
    next.onInit = [&] { view().PostOkClick(); };
    next.onOk = [&] { view().EndDialog(kDialogOk); };
    EXPECT_EQ(view().RunModal(next), kDialogOk);
    EXPECT_EQ(next.events, (std::vector<std::string>{"init", "ok"}));
  }
}

TEST_F(GuiFrontEndTest, EscapeAndTheCloseButtonAreCancel) {
  const struct {
    const char* what;
    std::function<void(User&, Window)> act;
  } cases[] = {
      {"Escape", [](User& u, Window window) { u.Press(window, "Escape"); }},
      {"close button", [](User& u, Window window) { u.Close(window); }},
  };
  for (const auto& c : cases) {
    const std::string caption = std::string("Datensetup ") + c.what;
    ScriptedController controller;
    controller.onInit = [&] { view().SetCaption(caption); };
    controller.onCancel = [&] { view().EndDialog(kDialogCancelled); };
    int result = -1;
    {
      // The user presses Escape or sends the close request as soon as the window is up; either
      // reaches OnCancel.
      User user([&](User& u) { c.act(u, u.AwaitWindow(TitleIs(caption), "the setup window")); });
      result = view().RunModal(controller);
    }
    EXPECT_EQ(result, kDialogCancelled) << c.what;
    EXPECT_EQ(controller.events, (std::vector<std::string>{"init", "cancel"})) << c.what;
  }
}

TEST_F(GuiFrontEndTest, TheKeyboardWorksWhileOkIsDisabled) {
  // After the run Cancel is Exit, and any of these keys ends the window.
  for (const char* exitKey : {"Return", "Escape", "space"}) {
    const std::string caption = std::string("Datensetup Tasten ") + exitKey;
    ScriptedController controller;
    Handshake steps;
    bool running = false, cancelDuringRun = false, aboutDuringRun = false;
    // The about item lets F1 reach onAbout while the run holds the window.
    controller.onInit = [&] {
      view().SetCaption(caption);
      view().SetText(DialogControl::kOkButton, "OK");
      view().SetText(DialogControl::kCancelButton, "Abbrechen");
      view().EnableControl(DialogControl::kOkButton, true);
      view().AddAboutItem("&Info über Datensetup...");
    };
    controller.onOk = [&] {
      running = true;
      // With OK disabled during the run the keyboard focus is expected on Cancel, as the focus
      // check below shows.
      view().EnableControl(DialogControl::kOkButton, false);
      // Holds the run at step 1, serving events, until the user acknowledges it after Escape and
      // F1 were handled.
      steps.Reach(1, view());
      running = false;
      // After the run Cancel reads Exit; step 4 tells the user that the exit key may come.
      view().SetText(DialogControl::kCancelButton, "Exit");
      steps.Announce(4);
    };
    controller.onCancel = [&] {
      // After the run a cancel ends the window; during it the cancel is only recorded.
      if (!running) {
        view().EndDialog(kDialogCancelled);
        return;
      }
      cancelDuringRun = true;
      steps.Announce(2);
    };
    controller.onAbout = [&] {
      aboutDuringRun = running;
      steps.Announce(3);
    };
    std::string focusDuringRun;
    int result = -1;
    {
      User user([&](User& u) {
        const Window window = u.AwaitWindow(TitleIs(caption), "the setup window");
        u.Press(window, "Return");
        u.Await(steps, 1);
        // The focused control's label, read on the window's thread; "nothing" when no window has
        // the focus.
        focusDuringRun = u.Look<std::string>([] {
          wxWindow* focus = wxWindow::FindFocus();
          return focus ? Plain(focus->GetLabel()) : std::string("nothing");
        });
        u.Press(window, "Escape");
        u.Await(steps, 2);
        u.Press(window, "F1");
        u.Await(steps, 3);
        // Acknowledged only after both keys reached their handlers, so they are shown to work
        // while the run holds the window.
        steps.Acknowledge(1);
        u.Await(steps, 4);
        u.Press(window, exitKey);
      });
      result = view().RunModal(controller);
    }
    EXPECT_EQ(result, kDialogCancelled) << exitKey;
    EXPECT_EQ(focusDuringRun, "Abbrechen") << exitKey;
    EXPECT_TRUE(cancelDuringRun) << exitKey;
    EXPECT_TRUE(aboutDuringRun) << exitKey;
    EXPECT_EQ(controller.events,
              (std::vector<std::string>{"init", "ok", "cancel", "about", "cancel"}))
        << exitKey;
  }
}

TEST_F(GuiFrontEndTest, NoTextOfTheWindowIsClippedInAnyLanguage) {
  const struct {
    DialogControl control;
    std::vector<int> ids;
  } places[] = {
      {DialogControl::kQuestionText, {102, 103, 106, 108, 113}},
      {DialogControl::kStatusCaption, {133}},
      {DialogControl::kOkButton, {111}},
      {DialogControl::kCancelButton, {112, 107}},
  };
  // The setup window is looked up without RunModal, so this test needs it to exist once the front
  // end is loaded.
  auto* dialog = wxWindow::FindWindowByName(gui::SetupWindow::kWindowName);
  ASSERT_NE(dialog, nullptr);
  // Each listed message id is set in each listed language and measured against the size of its
  // control.
  for (const uint32_t language : {1033u, 1031u, 1034u, 1036u, 1040u}) {
    for (const auto& place : places) {
      wxWindow* control = dialog->FindWindow(static_cast<int>(place.control));
      for (const int id : place.ids) {
        const std::string text = LookupAppString(id, language, "Tavo");
        // An empty text would measure as fitting, so a missing string fails the test instead.
        ASSERT_FALSE(text.empty()) << id << " in " << language;
        view().SetText(place.control, text);
        wxSize needed(0, 0);
        if (auto* button = dynamic_cast<wxButton*>(control)) {
          // What the toolkit asks for the label: a button that fits its text exactly.
          wxButton probe(dialog, wxID_ANY, button->GetLabel(), wxDefaultPosition, wxDefaultSize,
                         wxBU_EXACTFIT);
          // The probe is a throwaway child of the dialog, destroyed when the block ends; its best
          // size is what the label needs.
          needed = probe.GetBestSize();
        } else {
          // A wrapped text holds its line breaks in its label.
          for (const wxString& line :
               wxSplit(dynamic_cast<wxStaticText*>(control)->GetLabelText(), '\n', '\0')) {
            // '\0' turns escaping off in wxSplit. The width needed is the widest line and the
            // height the sum of the lines; an empty line is measured as "M" so it still adds a
            // line's height. Example: lines of 120×15 and 80×15 need 120×30.
            const wxSize extent = control->GetTextExtent(line.empty() ? wxString("M") : line);
            needed.SetWidth(std::max(needed.GetWidth(), extent.GetWidth()));
            needed.SetHeight(needed.GetHeight() + extent.GetHeight());
          }
        }
        // Both the needed width and the needed height must fit within the control's current size.
        const wxSize room = control->GetSize();
        EXPECT_LE(needed.GetWidth(), room.GetWidth())
            << "\"" << text << "\" (" << id << ", language " << language << ")";
        EXPECT_LE(needed.GetHeight(), room.GetHeight())
            << "\"" << text << "\" (" << id << ", language " << language << ")";
      }
    }
  }
}

TEST_F(GuiFrontEndTest, TheContextMenuAndF1OpenTheAboutBox) {
  const std::string caption = "Datensetup Info";
  ScriptedController controller;
  controller.onInit = [&] {
    view().SetCaption(caption);
    view().AddAboutItem("&Info über Datensetup...");
  };
  // Both the menu item and F1 reach onAbout, which opens the about box modally from within the
  // setup window's loop.
  controller.onAbout = [&] { CAboutDlg::DoModal(ui()); };
  controller.onCancel = [&] { view().EndDialog(kDialogCancelled); };
  // Runs on the window's thread through Look; an empty list when the about box is not shown.
  auto readAbout = [] {
    wxTopLevelWindow* box = TopLevelTitled(CAboutDlg::kCaption);
    return box ? StaticTexts(box) : std::vector<std::string>{};
  };

  std::vector<std::string> firstBox, secondBox;
  int result = -1;
  {
    User user([&](User& u) {
      const Window window = u.AwaitWindow(TitleIs(caption), "the setup window");
      const SetupWindowState state = u.Look<SetupWindowState>(ReadSetupWindow);
      // A free spot left of the buttons.
      u.Click(wxRect(state.gaugeRect.GetLeft() + 20, state.okRect.GetTop(), 1, 1), 3);
      // The menu chooses by keyboard once it holds it: a click on its item is
      // ignored when it comes too soon after the menu opened, and no event says
      // when that time is over.
      u.AwaitWindow(IsPopupMenu(), "the context menu");
      u.AwaitKeyboardGrab("the context menu");
      // Down selects the menu's item and Return chooses it, which gives the first about event.
      u.PressGrabbed({"Down", "Return"});
      u.AwaitWindow(TitleIs(CAboutDlg::kCaption), "the about box");
      firstBox = u.Look<std::vector<std::string>>(readAbout);
      u.Save("about_box.png");
      // The box is looked up again for its window id, which Press needs to focus it.
      u.Press(u.AwaitWindow(TitleIs(CAboutDlg::kCaption), "the about box"), "Return");
      // Waiting until it is gone keeps the next AwaitWindow from finding this box instead of the
      // one F1 opens.
      u.AwaitGone(TitleIs(CAboutDlg::kCaption), "the about box");

      u.Press(window, "F1");
      u.AwaitWindow(TitleIs(CAboutDlg::kCaption), "the about box");
      secondBox = u.Look<std::vector<std::string>>(readAbout);
      u.Press(u.AwaitWindow(TitleIs(CAboutDlg::kCaption), "the about box"), "Escape");
      u.AwaitGone(TitleIs(CAboutDlg::kCaption), "the about box");
      u.Press(window, "Escape");
    });
    result = view().RunModal(controller);
  }
  EXPECT_EQ(result, kDialogCancelled);
  // Two abouts, one from the menu and one from F1, then the final Escape as cancel.
  EXPECT_EQ(controller.events, (std::vector<std::string>{"init", "about", "about", "cancel"}));
  EXPECT_EQ(firstBox, CAboutDlg::Lines());
  EXPECT_EQ(secondBox, CAboutDlg::Lines());
}

TEST_F(GuiFrontEndTest, MessageBoxesAnswerWithTheButtonPressedAndShowTheirStylesIcon) {
  const struct {
    unsigned style;
    const char* keys;
    int expected;
  } cases[] = {
      {mb::kOk | mb::kIconInformation, "Return", kIdOk},
      {mb::kOk, "Escape", kIdOk},
      {mb::kOkCancel | mb::kIconWarning, "Return", kIdOk},
      {mb::kOkCancel, "Escape", kIdCancel},
      {mb::kYesNo | mb::kIconQuestion, "Return", kIdYes},
      {mb::kYesNo, "Escape", kIdNo},
      {mb::kYesNoCancel, "alt+n", kIdNo},
      {mb::kYesNoCancel, "Escape", kIdCancel},
      {mb::kRetryCancel | mb::kIconError, "Return", kIdRetry},
      {mb::kRetryCancel, "Escape", kIdCancel},
      {mb::kAbortRetryIgnore | mb::kIconError, "Return", kIdAbort},
      {mb::kAbortRetryIgnore, "alt+r", kIdRetry},
      {mb::kAbortRetryIgnore, "alt+i", kIdIgnore},
      {mb::kAbortRetryIgnore, "Escape", kIdAbort},
  };
  // Keyed by the style's icon bits; a later box of the same icon style replaces the stored image.
  std::map<unsigned, wxImage> icons;  // by icon style
  int row = 0;
  for (const auto& c : cases) {
    // Each row has a caption of its own, so the user's thread cannot find the previous box.
    const std::string caption = "Frage " + std::to_string(++row);
    int answer = -1;
    wxImage icon;
    {
      User user([&](User& u) {
        const Window box = u.AwaitWindow(TitleIs(caption), "the box");
        icon = u.Look<wxImage>([&] { return IconOf(TopLevelTitled(caption)); });
        // Row 11 is the abort, retry and ignore box with the error icon.
        if (row == 11) u.Save("abort_retry_ignore.png");
        u.Press(box, c.keys);
      });
      // The box is shown on this thread and answers with the id of the button pressed. Escape
      // gives kIdOk with only OK, kIdNo for yes and no, kIdAbort for abort, retry and ignore, and
      // kIdCancel wherever Cancel exists.
      answer = ui().ShowMessageBox("Die Datei ist schreibgeschützt.", caption, c.style);
    }
    EXPECT_EQ(answer, c.expected) << "style " << c.style << ", " << c.keys;
    const unsigned iconStyle = c.style & mb::kIconMask;
    // An icon is found exactly when the style carries icon bits.
    EXPECT_EQ(icon.IsOk(), iconStyle != 0) << "style " << c.style;
    if (icon.IsOk()) icons[iconStyle] = icon;
  }
  // Each style has an icon of its own.
  ASSERT_EQ(icons.size(), 4u);
  for (auto a = icons.begin(); a != icons.end(); ++a) {
    for (auto b = std::next(a); b != icons.end(); ++b) {
      // Each pair is compared once, a before b in the map's order.
      EXPECT_FALSE(SameImage(a->second, b->second)) << a->first << " and " << b->first;
    }
  }
}

TEST_F(GuiFrontEndTest, TheRestartQuestionIsYesOnlyForYes) {
  for (const auto& [keys, expected] : {std::pair("Return", true), std::pair("Escape", false)}) {
    // Starts on the wrong answer, so the check fails unless PromptRestart's result sets it.
    bool agreed = !expected;
    {
      User user([&](User& u) { u.Press(u.AwaitWindow(TitleIs("Restart"), "the question"), keys); });
      // Return answers yes and Escape answers no.
      agreed = ui().PromptRestart();
      ServeUntilGone("Restart");
    }
    EXPECT_EQ(agreed, expected) << keys;
  }
}

struct ChooserState {
  std::string prompt, path, tree, file;
  // true by default, so a chooser without a file field fails the check that the field is not
  // editable.
  bool fileEditable = true;
};

// Reads the chooser on the window's thread; without a shown chooser every field keeps its default.
// The path and file fields are found by name, the tree by its type.
ChooserState ReadChooser() {
  ChooserState state;
  wxTopLevelWindow* chooser = TopLevelTitled(CDirSelectDlg::kCaption);
  if (!chooser) return state;
  const std::vector<std::string> texts = StaticTexts(chooser);
  if (!texts.empty()) state.prompt = texts.front();
  if (auto* path =
          dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(gui::kChooserPathName, chooser))) {
    state.path = path->GetValue().utf8_string();
  }
  if (auto* file =
          dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(gui::kChooserFileName, chooser))) {
    state.file = file->GetValue().utf8_string();
    state.fileEditable = file->IsEnabled() && file->IsEditable();
  }
  for (wxWindow* child : chooser->GetChildren()) {
    if (auto* tree = dynamic_cast<wxGenericDirCtrl*>(child)) {
      state.tree = tree->GetPath().utf8_string();
    }
  }
  return state;
}

TEST_F(GuiFrontEndTest, TheChooserKeepsAskingUntilTheCabinetIsThere) {
  TempDir dir;
  dir.Write("disc1/readme.txt", "disc 1");
  // The cabinet is spelled in small letters here and asked for as DATA2.CAB, so the chooser's
  // match has to ignore case.
  dir.Write("disc2/data2.cab", "cabinet");
  const std::string title = "Bitte legen Sie die Diskette 2 ein.";
  ChooserState shown;
  int refusals = 0;
  std::optional<std::string> chosen;
  {
    User user([&](User& u) {
      const Window chooser = u.AwaitWindow(TitleIs(CDirSelectDlg::kCaption), "the chooser");
      shown = u.Look<ChooserState>(ReadChooser);
      u.Save("chooser.png");
      // First Return with the path shown at the start, disc1, which has no cabinet, then a
      // directory that does not exist; each must bring up the refusal.
      for (const std::string& wrong : {std::string(), dir.Sub("missing")}) {
        if (!wrong.empty()) {
          // ctrl+a selects the path, so the typed text replaces it.
          u.Press(chooser, "ctrl+a");
          u.Type(chooser, wrong);
        }
        u.Press(chooser, "Return");
        // The refusal carries the chooser's prompt as its title.
        const Window refusal = u.AwaitWindow(TitleIs(title), "the refusal");
        ++refusals;
        if (refusals == 1) u.Save("chooser_refusal.png");
        u.Press(refusal, "Return");
        u.AwaitGone(TitleIs(title), "the refusal");
      }
      u.Press(chooser, "ctrl+a");
      u.Type(chooser, dir.Sub("disc2"));
      u.Press(chooser, "Return");
    });
    // Blocks until a directory holding the file is chosen; the answer ends in a slash.
    chosen = ui().ChooseDirectory(title, dir.Sub("disc1"), "DATA2.CAB");
    ServeUntilGone(CDirSelectDlg::kCaption);
  }
  EXPECT_EQ(chosen, dir.Sub("disc2/"));
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(shown.prompt, title);
  EXPECT_EQ(shown.path, dir.Sub("disc1"));
  EXPECT_EQ(shown.tree, dir.Sub("disc1"));
  EXPECT_EQ(shown.file, "DATA2.CAB");
  EXPECT_FALSE(shown.fileEditable);

  {
    User user([&](User& u) {
      u.Press(u.AwaitWindow(TitleIs(CDirSelectDlg::kCaption), "the chooser"), "Escape");
    });
    // Escape closes the chooser without a choice.
    chosen = ui().ChooseDirectory(title, dir.Sub("disc2"), "DATA2.CAB");
  }
  EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(GuiFrontEndTest, TheChooserReportsAMissingFileInTheUsersLanguage) {
  TempDir dir;
  const std::string title = "Bitte legen Sie die Diskette 2 ein.";
  const std::string english = "The file DATA2.CAB is not in the directory " + dir.path() + ".";
  const std::string german = "Die Datei DATA2.CAB ist nicht im Verzeichnis " + dir.path() + ".";
  const struct {
    const char* variable;
    const char* value;
    std::string expected;
  } cases[] = {
      {"LANG", "C", english},           {"LANG", "en_GB.UTF-8", english},
      {"LANG", "de_DE.UTF-8", german},  {"LC_MESSAGES", "de_AT.UTF-8", german},
      {"LANG", "fr_FR.UTF-8", english},  // no translation of ours
  };
  for (const auto& c : cases) {
    test::ScopedEnv env;
    // All four are cleared first, because LANGUAGE, LC_ALL and LC_MESSAGES each take precedence
    // over LANG; then only the case's variable is set.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.Set(name, nullptr);
    env.Set(c.variable, c.value);
    std::vector<std::string> report;
    {
      User user([&](User& u) {
        const Window chooser = u.AwaitWindow(TitleIs(CDirSelectDlg::kCaption), "the chooser");
        u.Press(chooser, "Return");
        const Window refusal = u.AwaitWindow(TitleIs(title), "the refusal");
        report = u.Look<std::vector<std::string>>([&] {
          wxTopLevelWindow* box = TopLevelTitled(title);
          return box ? StaticTexts(box) : std::vector<std::string>{};
        });
        u.Press(refusal, "Return");
        u.AwaitGone(TitleIs(title), "the refusal");
        u.Press(chooser, "Escape");
      });
      // Return with the empty directory brings up the refusal, whose text is read; Escape then
      // ends the chooser with no choice.
      EXPECT_EQ(ui().ChooseDirectory(title, dir.path(), "DATA2.CAB"), std::nullopt);
      ServeUntilGone(CDirSelectDlg::kCaption);
    }
    EXPECT_EQ(report, std::vector<std::string>{c.expected}) << c.variable << "=" << c.value;
  }
}

// Stands in for the process's signal handlers: a stop is a flag and a byte in a
// real pipe, as the handlers leave them.
class PipeStopSignals final : public StopSignals {
 public:
  // Non-blocking, so Stop never waits on a full pipe; when pipe2 fails both ends are -1 and only
  // the flag stands for a stop.
  PipeStopSignals() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeStopSignals() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Catch() override {}
  bool Requested() const override { return requested_; }
  // The read end, which gets one byte per Stop.
  int WakeFd() const override { return fds_[0]; }
  void Stop() {
    requested_ = true;
    [[maybe_unused]] const ssize_t written = write(fds_[1], "s", 1);
  }

 private:
  // Atomic because Stop runs on the user's thread while Requested is read on the window's thread.
  std::atomic<bool> requested_{false};
  int fds_[2];
};

TEST_F(GuiFrontEndTest, AStopSignalEndsTheQuestionOnScreenAsACancel) {
  TempDir dir;
  const std::string caption = "Datensetup Stopp";
  const std::string refusalTitle = "Bitte legen Sie die Diskette 3 ein.";
  // Each case asks on the window's thread and says what the answer was.
  const struct {
    const char* what;
    std::string awaited;  // the title of the window the stop comes to
    bool refuseFirst;     // the chooser's refusal is on screen over the chooser
    std::function<std::string(FrontEnd&)> ask;
    std::string expected;
  } cases[] = {
      {"the cancel question", "Abbrechen?", false,
       [](FrontEnd& f) {
         // A stopped yes-or-no question answers No.
         return std::to_string(f.Ui().ShowMessageBox("Wirklich abbrechen?", "Abbrechen?",
                                                     mb::kYesNo | mb::kIconQuestion));
       },
       std::to_string(kIdNo)},
      {"a damaged cabinet", "Fehler", false,
       [](FrontEnd& f) {
         // A stopped abort, retry and ignore box answers Abort.
         return std::to_string(f.Ui().ShowMessageBox("Das Archiv ist beschädigt.", "Fehler",
                                                     mb::kAbortRetryIgnore | mb::kIconError));
       },
       std::to_string(kIdAbort)},
      {"the disc chooser", CDirSelectDlg::kCaption, false,
       [&](FrontEnd& f) {
         // A stopped chooser gives no directory, which value_or turns into "none".
         return f.Ui().ChooseDirectory(refusalTitle, dir.path(), "DATA3.CAB").value_or("none");
       },
       "none"},
      {"the chooser's refusal", refusalTitle, true,
       [&](FrontEnd& f) {
         // The same call; in this case the user first presses Return, so the refusal is on screen
         // when the stop comes.
         return f.Ui().ChooseDirectory(refusalTitle, dir.path(), "DATA3.CAB").value_or("none");
       },
       "none"},
      {"the about box", CAboutDlg::kCaption, false,
       [](FrontEnd& f) {
         f.Ui().ShowAbout(CAboutDlg::kCaption, CAboutDlg::Lines());
         return std::string("closed");
       },
       "closed"},
      {"the setup window before the run", caption, false,
       [&](FrontEnd& f) {
         ScriptedController controller;
         controller.onInit = [&] { f.View().SetCaption(caption); };
         controller.onCancel = [&] { f.View().EndDialog(kDialogCancelled); };
         const int result = f.View().RunModal(controller);
         // The last event shows that the stop went through OnCancel, whose script ends the dialog.
         return std::to_string(result) + ":" + controller.events.back();
       },
       std::to_string(kDialogCancelled) + ":cancel"},
  };
  for (const auto& c : cases) {
    PipeStopSignals stop;
    // A new front end for each case, loaded with this case's stop signals.
    front_.reset();
    std::string error;
    front_ = LoadGuiFrontEnd(fs_, &error, &stop);
    ASSERT_NE(front_, nullptr) << error;
    std::string answer, later;
    {
      User user([&](User& u) {
        // Return on the chooser with the empty directory brings up the refusal first.
        if (c.refuseFirst) {
          u.Press(u.AwaitWindow(TitleIs(CDirSelectDlg::kCaption), "the chooser"), "Return");
        }
        u.AwaitWindow(TitleIs(c.awaited), c.what);
        // The stop comes only once the awaited window is on screen.
        stop.Stop();
      });
      answer = c.ask(*front_);
      // Once stopped, a question is answered without being shown: nobody is
      // there to close it.
      later = c.ask(*front_);
      // The refusal case leaves two windows to wait for; in the other cases the second call finds
      // no chooser and returns at once.
      ServeUntilGone(c.awaited);
      ServeUntilGone(CDirSelectDlg::kCaption);
    }
    EXPECT_EQ(answer, c.expected) << c.what;
    EXPECT_EQ(later, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tavo
