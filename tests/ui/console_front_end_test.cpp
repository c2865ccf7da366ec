/*
 * Tests the console front end by driving it through a pseudo-terminal as a user at a keyboard
 * would. Each test builds a Console, scripts a FakeDialog's reactions, and starts the view's modal
 * loop or a message box on a ProgramThread. The test thread then waits for expected prompts, types
 * answers, joins the thread and checks the recorded callbacks, return values and transcript. The
 * fixture installs its own counting SIGINT handler and restores the caller's handler afterwards,
 * so Ctrl+C tests can tell whether the front end took the signal over or left it to the process.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

using Calls = std::vector<std::string>;
using ::testing::HasSubstr;

// Short names for the controls the scripts touch, so each reaction reads like the dialog logic it
// imitates.
constexpr DialogControl kOkButton = DialogControl::kOkButton;
constexpr DialogControl kCancelButton = DialogControl::kCancelButton;
constexpr DialogControl kQuestion = DialogControl::kQuestionText;
constexpr DialogControl kStatusLine = DialogControl::kStatusLine;
// The question that the cancel reactions ask while a run is going; several tests wait for it on
// the terminal.
constexpr const char* kCancelQuestion = "Do you really want to cancel the operation?";

// Stands in for the dialog logic: records what the view hands it; each test
// scripts the reactions.
struct FakeDialog : DialogController {
  // Names of the callbacks in the order the view made them; tests compare this against an expected
  // Calls list once the program thread has joined.
  Calls calls;
  // Reactions run on the program thread, inside RunModal; an empty one means the call is only
  // recorded.
  std::function<void()> onInit, onOk, onCancel, onAbout;

  void OnInitDialog() override { Record("init", onInit); }
  void OnOk() override { Record("ok", onOk); }
  void OnCancel() override { Record("cancel", onCancel); }
  void OnAbout() override { Record("about", onAbout); }
  // Details and Bytes hand back whatever the test stored: details fill the Medium/Product
  // directory/Data version lines of the start question, bytes the MB part of the progress line.
  RunDetails Details() const override { return details; }
  ByteProgress Bytes() const override { return bytes; }

  RunDetails details;
  ByteProgress bytes;

 private:
  // The name is recorded before the reaction runs, so the order stays right even when a reaction
  // blocks on a nested prompt such as the cancel question.
  void Record(const char* call, const std::function<void()>& reaction) {
    calls.push_back(call);
    if (reaction) reaction();
  }
};

// The console front end on a fresh pseudo-terminal.
struct Console {
  // The same pty descriptor serves as input and output, so prompts appear on the user's side and
  // typed lines come back as answers.
  explicit Console(int columns = 80)
      : pty(columns), frontEnd(MakeConsoleFrontEnd(fs, pty.ProgramFd(), pty.ProgramFd())) {}

  DialogView& view() { return frontEnd->View(); }
  UserInterface& ui() { return frontEnd->Ui(); }

  // The texts the dialog logic gives its window when it opens.
  void OpenLikeTheLogic() {
    // The caption shows up as the "== Tavo Data Setup ==" heading, and the two button texts
    // produce the "[O]K / [C]ancel" prompt the tests wait for.
    view().SetCaption("Tavo Data Setup");
    view().SetText(kCancelButton, "Cancel");
    view().SetText(kOkButton, "OK");
    view().SetText(DialogControl::kStatusCaption, "Status :");
    view().SetText(kQuestion, "Start installing data ?");
  }

  // Declared before frontEnd, so members are constructed in an order that has fs ready when the
  // constructor passes it to MakeConsoleFrontEnd.
  PosixFileSystem fs;
  test::PseudoTerminal pty;
  std::unique_ptr<FrontEnd> frontEnd;
};

// Runs `work` on its own thread as the program. Should the test stop early, the
// user's side is hung up first: every prompt then reads the end of its input.
class ProgramThread {
 public:
  // The thread starts at once; pty must outlive this object, which holds only a reference to it.
  ProgramThread(test::PseudoTerminal& pty, std::function<void()> work)
      : pty_(pty), thread_(std::move(work)) {}
  // Still joinable means Join was never reached, for instance after a failed ASSERT; hanging up
  // first makes the pending prompt end, so the join cannot hang, and a joinable std::thread is
  // never destroyed, which would terminate the process.
  ~ProgramThread() {
    if (!thread_.joinable()) return;
    pty_.HangUp();
    thread_.join();
  }
  // Call at most once; afterwards the destructor finds the thread not joinable and does nothing.
  void Join() { thread_.join(); }

 private:
  test::PseudoTerminal& pty_;
  std::thread thread_;
};

// Counts occurrences by searching again one character past each hit, so overlapping matches count
// too: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// All the program wrote, up to now.
std::string Everything(test::PseudoTerminal& pty) {
  // Takes the remaining output first so the transcript includes what arrived after the last wait.
  pty.TakeRest();
  return pty.Transcript();
}

// Ctrl+C reaches the test's own handler unless the front end has taken it over;
// installed by every test, so an ignored SIGINT inherited from the caller does not
// change what the tests see.
std::atomic<int> interruptsSeenByTest{0};
// C linkage for a signal handler; it only bumps an atomic counter, which the tests read to see
// whether SIGINT reached them.
extern "C" void CountInterrupt(int) { interruptsSeenByTest.fetch_add(1); }

class ConsoleFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global, so it is reset for each test.
    interruptsSeenByTest = 0;
    // The caller's handler, even SIG_IGN, is saved here and put back in TearDown, so
    // CountInterrupt never outlives the test.
    sigaction(SIGINT, nullptr, &saved_);
    SetInterruptHandling(CountInterrupt);
  }
  void TearDown() override { sigaction(SIGINT, &saved_, nullptr); }

  // Flags are zero from value-initialization and no extra signals are blocked while the handler
  // runs.
  static void SetInterruptHandling(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
  }
  // Reads the current handler without changing it, so a test can check what the front end left
  // behind.
  static void (*InterruptHandling())(int) {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler;
  }

 private:
  struct sigaction saved_ {};
};

// After the run the logic renames Cancel to Exit; the prompt then offers only [E]xit with Enter as
// its default, and Enter clicks Cancel, which ends the dialog because running is false again.
TEST_F(ConsoleFrontEndTest, OkStartsTheRunAndExitWaitsForEnter) {
  Console c;
  FakeDialog dialog;
  bool running = false;
  dialog.onInit = [&] { c.OpenLikeTheLogic(); };
  dialog.onOk = [&] {
    running = true;
    c.view().SetText(kQuestion, "Preparing installation ...");
    c.view().EnableControl(kOkButton, false);
    c.view().SetProgressRange(2);
    c.view().SetProgressPosition(2);
    running = false;
    c.view().SetText(kStatusLine, "");
    c.view().SetText(kQuestion, "Setup successfully completed.");
    c.view().SetText(kCancelButton, "Exit");
  };
  dialog.onCancel = [&] {
    // Closing is allowed only outside the run, as the real logic does.
    if (!running) c.view().EndDialog(kDialogCancelled);
  };
  int result = 0;
  // result is written on the program thread and read only after Join.
  ProgramThread program(c.pty, [&] { result = c.view().RunModal(dialog); });

  ASSERT_TRUE(
      c.pty.WaitFor("\n== Tavo Data Setup ==\nStart installing data ?\n[O]K / [C]ancel > "));
  c.pty.Type("o\n");
  ASSERT_TRUE(c.pty.WaitFor("Preparing installation ...\n"));
  ASSERT_TRUE(c.pty.WaitFor("2/2"));
  ASSERT_TRUE(c.pty.WaitFor("\nSetup successfully completed.\n[E]xit (Enter: Exit) > "));
  c.pty.Type("\n");
  program.Join();

  // The third call is the Exit click, which arrives as a cancel; the window no longer exists once
  // RunModal has returned.
  EXPECT_EQ(dialog.calls, (Calls{"init", "ok", "cancel"}));
  EXPECT_EQ(result, kDialogCancelled);
  EXPECT_FALSE(c.view().Exists());
}

// Each row gives what is typed, the callbacks expected and how often the question is printed.
TEST_F(ConsoleFrontEndTest, FirstQuestionAnswers) {
  struct Case {
    const char* typed;
    Calls calls;
    size_t prompts;
  };
  // "x\n\nOK\n" prints the prompt three times: the unknown x and the bare Enter, which has no
  // default with two buttons, are each asked again. Blanks around " cancel " are ignored. "\x04"
  // is Ctrl+D, which a terminal in canonical mode delivers as end of input.
  const Case cases[] = {
      {"o\n", {"init", "ok"}, 1},
      {"C\n", {"init", "cancel"}, 1},
      {" cancel \n", {"init", "cancel"}, 1},
      // Unknown answers and Enter alone (two buttons) ask again.
      {"x\n\nOK\n", {"init", "ok"}, 3},
      // Ctrl+D: the end of the input closes the dialog like its Cancel button.
      {"\x04", {"init", "cancel"}, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    Console c;
    FakeDialog dialog;
    dialog.onInit = [&] { c.OpenLikeTheLogic(); };
    dialog.onOk = [&] { c.view().EndDialog(kDialogOk); };
    dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
    ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
    ASSERT_TRUE(c.pty.WaitFor("[O]K / [C]ancel > "));
    c.pty.Type(row.typed);
    program.Join();
    EXPECT_EQ(dialog.calls, row.calls);
    EXPECT_EQ(Count(Everything(c.pty), "[O]K / [C]ancel > "), row.prompts);
  }
}

// The three detail lines appear between the heading and the question, in the order shown.
TEST_F(ConsoleFrontEndTest, TheStartQuestionFollowsWhatTheRunWorksOn) {
  Console c;
  FakeDialog dialog;
  dialog.details = {"/media/cdrom", "/opt/tavo/", "35"};
  dialog.onInit = [&] { c.OpenLikeTheLogic(); };
  dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  EXPECT_TRUE(
      c.pty.WaitFor("\n== Tavo Data Setup ==\n"
                    "Medium:            /media/cdrom\n"
                    "Product directory: /opt/tavo/\n"
                    "Data version:      35\n"
                    "Start installing data ?\n[O]K / [C]ancel > "));
  c.pty.Type("c\n");
  program.Join();
}

// A wrong answer is followed by a hint naming the valid keys and then the same prompt; each row
// finally types a valid answer so the program thread ends.
TEST_F(ConsoleFrontEndTest, AWrongAnswerIsAskedAgainWithTheValidKeys) {
  struct Case {
    std::optional<unsigned> style;  // of a message box; none: the dialog's first question
    const char* typed;
    const char* hint;
  };
  const Case cases[] = {
      {std::nullopt, "x\nc\n",
       "Type o, c or i and press Enter.\n[O]K / [C]ancel / [I]nfo about setup... > "},
      {mb::kOk, "no\n\n", "Press Enter, or type o and press Enter.\n[O]K (Enter: OK) > "},
      {mb::kAbortRetryIgnore, "maybe\na\n",
       "Type a, r or i and press Enter.\n[A]bort / [R]etry / [I]gnore > "},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    Console c;
    FakeDialog dialog;
    dialog.onInit = [&] {
      c.view().AddAboutItem("&Info about setup...");
      c.OpenLikeTheLogic();
    };
    dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
    ProgramThread program(c.pty, [&] {
      // With a style the program shows a message box; without one it runs the dialog's first
      // question.
      if (row.style) {
        c.ui().ShowMessageBox("Disc missing.", "Tavo", *row.style);
      } else {
        c.view().RunModal(dialog);
      }
    });
    // Every prompt ends in " > ", so this waits for whichever one appears.
    ASSERT_TRUE(c.pty.WaitFor(" > "));
    c.pty.Type(row.typed);
    EXPECT_TRUE(c.pty.WaitFor(row.hint)) << c.pty.Transcript();
    program.Join();
  }
}

// Echo is expected on at each question, off while the run works, and as found once the dialog has
// closed.
TEST_F(ConsoleFrontEndTest, TypedKeysEchoOnlyWhileAQuestionIsAsked) {
  Console c;
  c.pty.SetEcho(true);
  FakeDialog dialog;
  std::optional<bool> echoDuringTheRun;
  dialog.onInit = [&] { c.OpenLikeTheLogic(); };
  dialog.onOk = [&] {
    // Captured on the program thread inside OnOk, after the first answer and before the message
    // box asks.
    echoDuringTheRun = c.pty.Echoes();
    c.ui().ShowMessageBox(kCancelQuestion, "", mb::kYesNo);
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  ASSERT_TRUE(c.pty.WaitFor("[O]K / [C]ancel > "));
  EXPECT_TRUE(c.pty.Echoes());
  c.pty.Type("o\n");
  ASSERT_TRUE(c.pty.WaitFor("[Y]es / [N]o > "));
  EXPECT_TRUE(c.pty.Echoes());
  c.pty.Type("n\n");
  program.Join();
  EXPECT_EQ(echoDuringTheRun, false);
  EXPECT_TRUE(c.pty.Echoes());  // as it was found
}

// Output goes to a pipe while input stays on the pty. No carriage returns or escape sequences are
// expected there, just whole lines.
TEST_F(ConsoleFrontEndTest, OutputThatIsNoTerminalGetsPlainProgressLines) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  PosixFileSystem fs;
  test::PseudoTerminal pty;
  std::unique_ptr<FrontEnd> frontEnd = MakeConsoleFrontEnd(fs, pty.ProgramFd(), pipeFds[1]);
  FakeDialog dialog;
  constexpr int kFiles = 1000;
  // Posting OK at init starts the run without asking, so nothing precedes the "execute : SHELL"
  // line.
  dialog.onInit = [&] { frontEnd->View().PostOkClick(); };
  dialog.onOk = [&] {
    // The leading tab does not show in the output; the empty status that follows must not add a
    // line.
    frontEnd->View().SetText(kStatusLine, "\texecute : SHELL");
    frontEnd->View().SetText(kStatusLine, "");
    frontEnd->View().SetProgressRange(kFiles);
    for (int done = 1; done <= kFiles; ++done) {
      frontEnd->View().SetText(kStatusLine, "file" + std::to_string(done));
      frontEnd->View().SetProgressPosition(done);
      frontEnd->View().ProcessPendingEvents();
    }
    frontEnd->View().EndDialog(kDialogOk);
  };
  std::string out;
  // Drains the pipe while the program writes, so a full pipe buffer cannot block it; the loop ends
  // when read reports end of file.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<size_t>(n));
    }
  });
  // Runs on the test thread itself, since no answer has to be typed.
  frontEnd->View().RunModal(dialog);
  // The front end is destroyed first, then the write end closed; the reader sees end of file only
  // once that end is closed, so the join comes after.
  frontEnd.reset();
  close(pipeFds[1]);
  reader.join();
  close(pipeFds[0]);

  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // With 1000 files a line is written for each of the 101 percentages from 0 to 100, so "/1000"
  // appears 101 times and, with the "execute : SHELL" line, there are 102 newlines. The bar has 20
  // cells, one per 5%: at 50/1000 = 5% one cell is filled.
  EXPECT_EQ(out.rfind("execute : SHELL\n[....................]   0%  0/1000\n", 0), 0u) << out;
  EXPECT_THAT(out, HasSubstr("\n[#...................]   5%  50/1000  file50\n"));
  EXPECT_THAT(out, HasSubstr("\n[####################] 100%  1000/1000  file1000\n"));
  // A line for each percentage, not for each file.
  EXPECT_EQ(Count(out, "/1000"), 101u);
  EXPECT_EQ(Count(out, "\n"), 102u);
}

// The fake's cancel does not call EndDialog, yet end of input must still close the dialog with
// kDialogCancelled.
TEST_F(ConsoleFrontEndTest, InputEndingWhileTheLogicKeepsTheDialogOpenClosesIt) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] { c.OpenLikeTheLogic(); };
  int result = 0;
  ProgramThread program(c.pty, [&] { result = c.view().RunModal(dialog); });
  ASSERT_TRUE(c.pty.WaitFor("[O]K / [C]ancel > "));
  c.pty.Type("\x04");
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "cancel"}));
  EXPECT_EQ(result, kDialogCancelled);
}

// The hidden OK and the posted click start the run with no question asked; the transcript holds
// only the heading and the new question text.
TEST_F(ConsoleFrontEndTest, PostedOkClickRunsWithoutAskingTheQuestion) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] {
    c.OpenLikeTheLogic();
    c.view().ShowControl(kOkButton, false);
    c.view().PostOkClick();
  };
  dialog.onOk = [&] {
    c.view().SetText(kQuestion, "Preparing installation ...");
    c.view().EndDialog(kDialogOk);
  };
  int result = 0;
  ProgramThread program(c.pty, [&] { result = c.view().RunModal(dialog); });
  program.Join();

  EXPECT_EQ(result, kDialogOk);
  EXPECT_EQ(dialog.calls, (Calls{"init", "ok"}));
  EXPECT_EQ(c.pty.TakeRest(), "\n== Tavo Data Setup ==\nPreparing installation ...\n");
}

// With OK hidden only Cancel is offered and, as the sole button, it is Enter's default; typing o
// just asks again.
TEST_F(ConsoleFrontEndTest, HiddenOkButtonIsNotOffered) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] {
    c.OpenLikeTheLogic();
    c.view().ShowControl(kOkButton, false);
  };
  dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  ASSERT_TRUE(c.pty.WaitFor("\n[C]ancel (Enter: Cancel) > "));
  c.pty.Type("o\n");
  ASSERT_TRUE(c.pty.WaitFor("[C]ancel (Enter: Cancel) > "));
  c.pty.Type("\n");
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "cancel"}));
}

TEST_F(ConsoleFrontEndTest, AboutItemOpensTheAboutBox) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] {
    c.view().AddAboutItem("&Info about setup...");
    c.OpenLikeTheLogic();
  };
  // The about box is shown between two prompts of the dialog, and the question is asked again
  // after it closes.
  dialog.onAbout = [&] { CAboutDlg::DoModal(c.ui()); };
  dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  const std::string prompt = "[O]K / [C]ancel / [I]nfo about setup... > ";
  ASSERT_TRUE(c.pty.WaitFor(prompt));
  c.pty.Type("i\n");
  ASSERT_TRUE(c.pty.WaitFor("\n== Setup- Info ==\nVersion 3.52\n"));
  ASSERT_TRUE(c.pty.WaitFor("[O]K (Enter: OK) > "));
  c.pty.Type("\n");
  ASSERT_TRUE(c.pty.WaitFor(prompt));
  c.pty.Type("c\n");
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "about", "cancel"}));
}

// 1234 of 5678 files is 21% (21.7 truncated), filling 4 of the 20 cells. 1,234,000 and 5,678,000
// bytes appear as 1.2 and 5.7 MB, and the status keeps its backslashes.
TEST_F(ConsoleFrontEndTest, ProgressLineShowsFilesDoneAndTotalRewrittenInPlace) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] {
    c.OpenLikeTheLogic();
    c.view().PostOkClick();
  };
  dialog.onOk = [&] {
    c.view().SetText(kStatusLine, "\texecute : SHELL");
    c.view().SetProgressRange(5678);
    c.view().SetText(kStatusLine, "data\\sub\\x.mdb");
    dialog.bytes = {1'234'000, 5'678'000};
    c.view().SetProgressPosition(1234);
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  program.Join();

  const std::string out = c.pty.TakeRest();
  // The tab-led status starts a line that begins with a carriage return, so later draws overwrite
  // it.
  EXPECT_THAT(out, HasSubstr("Start installing data ?\n\rexecute : SHELL"));
  EXPECT_THAT(out,
              HasSubstr("\r[####................]  21%  1234/5678  1.2/5.7 MB  data\\sub\\x.mdb"));
  // The line is ended when the dialog closes, and only then.
  EXPECT_EQ(Count(out, "\n"), 4u);
  EXPECT_EQ(out.back(), '\n');
}

TEST_F(ConsoleFrontEndTest, ProgressLineFitsTheTerminalWidth) {
  // At 40 columns the line takes 39 characters, and the bar shrinks to 10 cells, so 5/10 fills 5.
  Console c(40);
  FakeDialog dialog;
  const std::string status = "C:\\data\\a rather long directory\\and a file.mdb";
  dialog.onInit = [&] { c.view().PostOkClick(); };
  dialog.onOk = [&] {
    c.view().SetProgressRange(10);
    c.view().SetText(kStatusLine, status);
    c.view().SetProgressPosition(5);
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  program.Join();

  const std::string out = c.pty.TakeRest();
  // Each draw ends by erasing to the end of the line.
  const std::string end = "\x1b[K\n";
  ASSERT_GT(out.size(), end.size());
  ASSERT_EQ(out.substr(out.size() - end.size()), end);
  // The last carriage return starts the final draw.
  const size_t from = out.rfind('\r') + 1;
  const std::string last = out.substr(from, out.size() - end.size() - from);
  // "[#####.....]" (12) + "  50%" (5) + "  5/10" (6) + two blanks + "... a file.mdb" (14) is 39:
  // the status is cut from its start and marked with "...".
  EXPECT_EQ(last, "[#####.....]  50%  5/10  ... a file.mdb");
  EXPECT_EQ(last.size(), 39u);
}

TEST_F(ConsoleFrontEndTest, ANarrowedTerminalGetsTheLineRedrawnWithinItsNewWidth) {
  Console c(100);
  FakeDialog dialog;
  dialog.onInit = [&] { c.view().PostOkClick(); };
  dialog.onOk = [&] {
    c.view().SetProgressRange(10);
    c.view().SetText(kStatusLine, "data\\a rather long directory name\\and a long file name.mdb");
    c.view().SetProgressPosition(5);
    // Until the test has narrowed the terminal and pressed Enter.
    pollfd input{c.pty.ProgramFd(), POLLIN, 0};
    poll(&input, 1, -1);
    c.view().ProcessPendingEvents();
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  // The first draw at 100 columns is waited for, so TakeRest afterwards is expected to hold only
  // the redraw.
  ASSERT_TRUE(c.pty.WaitFor("and a long file name.mdb\x1b[K"));
  // The width changes before Enter, so the pending events processed next already see 40 columns.
  c.pty.Resize(40);
  c.pty.Type("\n");
  program.Join();

  // Redrawn at once, and the old, longer line is erased to the end of the line,
  // never padded with blanks that would wrap at the new width.
  EXPECT_EQ(c.pty.TakeRest(), "\r[#####.....]  50%  5/10  ...le name.mdb\x1b[K\n");
}

// 3000 files must not cause 3000 redraws; the upper bound allows for how long the loop actually
// took.
TEST_F(ConsoleFrontEndTest, ProgressLineIsNotRedrawnForEveryFile) {
  Console c;
  FakeDialog dialog;
  constexpr int kFiles = 3000;
  std::chrono::milliseconds took{};
  dialog.onInit = [&] { c.view().PostOkClick(); };
  dialog.onOk = [&] {
    const auto start = std::chrono::steady_clock::now();
    c.view().SetProgressRange(kFiles);
    for (int done = 1; done <= kFiles; ++done) {
      c.view().SetText(kStatusLine, "file" + std::to_string(done));
      c.view().SetProgressPosition(done);
      c.view().ProcessPendingEvents();
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  // Read while it runs: a full terminal would hold the program up.
  ASSERT_TRUE(c.pty.WaitFor("3000/3000  file3000"));
  program.Join();

  // Each new percentage (101 of them) is drawn at once; anything else waits for
  // the next tenth of a second.
  const size_t draws = Count(Everything(c.pty), "\r");
  // If the loop took 250 ms the bound is 101 + 2 + 1 = 104 carriage returns; at least the 101
  // percentage draws must appear.
  EXPECT_LE(draws, 101u + static_cast<size_t>(took.count() / 100) + 1);
  EXPECT_GE(draws, 101u);
}

// While the dialog is open the front end takes SIGINT over and turns it into a Cancel click, so
// the test's handler must never count it; afterwards the test's handler must be back.
TEST_F(ConsoleFrontEndTest, CtrlCDuringTheRunAsksTheCancelQuestion) {
  struct Case {
    const char* answer;  // typed; nullptr: Ctrl+C again
    int expected;
  };
  // A second Ctrl+C at the question asks to stop once more: Yes.
  for (const Case& row : {Case{"y\n", kIdYes}, Case{"n\n", kIdNo}, Case{nullptr, kIdYes}}) {
    SCOPED_TRACE(row.answer ? row.answer : "Ctrl+C");
    Console c;
    FakeDialog dialog;
    bool running = false;
    int answer = 0;
    dialog.onInit = [&] {
      c.OpenLikeTheLogic();
      c.view().PostOkClick();
    };
    dialog.onOk = [&] {
      running = true;
      // raise sends the signal to this thread; ProcessPendingEvents lets the view deliver the
      // resulting Cancel click.
      raise(SIGINT);
      c.view().ProcessPendingEvents();
      running = false;
      c.view().EndDialog(kDialogOk);
    };
    dialog.onCancel = [&] {
      if (running)
        answer = c.ui().ShowMessageBox(kCancelQuestion, c.view().Caption(),
                                       mb::kYesNo | mb::kIconQuestion);
    };
    ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
    ASSERT_TRUE(c.pty.WaitFor(std::string("(?) ") + kCancelQuestion + "\n[Y]es / [N]o > "));
    if (row.answer != nullptr) {
      c.pty.Type(row.answer);
    } else {
      // Sent to the process rather than one thread, as a terminal's Ctrl+C would be.
      kill(getpid(), SIGINT);
    }
    program.Join();
    EXPECT_EQ(dialog.calls, (Calls{"init", "ok", "cancel"}));
    EXPECT_EQ(answer, row.expected);
  }
  EXPECT_EQ(interruptsSeenByTest, 0);
  // Given back after the dialog closed.
  EXPECT_EQ(InterruptHandling(), &CountInterrupt);
  // Once restored, SIGINT reaches the test's handler again and is counted.
  raise(SIGINT);
  EXPECT_EQ(interruptsSeenByTest, 1);
}

TEST_F(ConsoleFrontEndTest, CtrlCAtTheFirstQuestionCancels) {
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] { c.OpenLikeTheLogic(); };
  dialog.onCancel = [&] { c.view().EndDialog(kDialogCancelled); };
  int result = 0;
  ProgramThread program(c.pty, [&] { result = c.view().RunModal(dialog); });
  ASSERT_TRUE(c.pty.WaitFor("[O]K / [C]ancel > "));
  kill(getpid(), SIGINT);
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "cancel"}));
  EXPECT_EQ(result, kDialogCancelled);
  EXPECT_EQ(interruptsSeenByTest, 0);
  EXPECT_EQ(InterruptHandling(), &CountInterrupt);
}

// A SIGINT ignored before the dialog opens stays ignored: no cancel is delivered and SIG_IGN is
// still installed afterwards.
TEST_F(ConsoleFrontEndTest, IgnoredCtrlCStaysIgnored) {
  SetInterruptHandling(SIG_IGN);
  Console c;
  FakeDialog dialog;
  dialog.onInit = [&] { c.view().PostOkClick(); };
  dialog.onOk = [&] {
    raise(SIGINT);
    c.view().ProcessPendingEvents();
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "ok"}));
  EXPECT_EQ(InterruptHandling(), SIG_IGN);
}

TEST_F(ConsoleFrontEndTest, LineTypedDuringTheRunClicksWhatItNames) {
  Console c;
  FakeDialog dialog;
  bool running = false;
  int answer = 0;
  dialog.onInit = [&] {
    c.OpenLikeTheLogic();
    c.view().PostOkClick();
  };
  dialog.onOk = [&] {
    running = true;
    c.view().EnableControl(kOkButton, false);
    c.view().SetText(kQuestion, "Please wait while installing data.");
    // Waits for typed lines until the cancel question has an answer; a hang-up or error ends the
    // loop, so the destructor's HangUp can always stop it.
    while (answer == 0) {
      pollfd input{c.pty.ProgramFd(), POLLIN, 0};
      poll(&input, 1, -1);
      if ((input.revents & (POLLHUP | POLLERR)) != 0) break;
      c.view().ProcessPendingEvents();
    }
    running = false;
    c.view().EndDialog(kDialogOk);
  };
  dialog.onCancel = [&] {
    if (running) answer = c.ui().ShowMessageBox(kCancelQuestion, "", mb::kYesNo);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  ASSERT_TRUE(c.pty.WaitFor("Please wait while installing data.\n"));
  // The disabled OK button takes no click.
  c.pty.Type("o\n");
  c.pty.Type("c\n");
  ASSERT_TRUE(c.pty.WaitFor("[Y]es / [N]o > "));
  c.pty.Type("n\n");
  program.Join();
  EXPECT_EQ(dialog.calls, (Calls{"init", "ok", "cancel"}));
  EXPECT_EQ(answer, kIdNo);
}

// Once hidden, the dialog writes nothing, and SIGINT is left to the test's handler, so no cancel
// is delivered and the counter reaches 1.
TEST_F(ConsoleFrontEndTest, HiddenDialogWritesNothingAndLeavesCtrlCAlone) {
  Console c;
  FakeDialog dialog;
  bool visibleAfterHide = true;
  bool existsAfterHide = false;
  dialog.onInit = [&] {
    c.OpenLikeTheLogic();
    c.view().PostOkClick();
  };
  dialog.onOk = [&] {
    c.view().Hide();
    visibleAfterHide = c.view().IsVisible();
    existsAfterHide = c.view().Exists();
    c.view().SetText(kQuestion, "Preparing installation ...");
    c.view().SetProgressRange(3);
    c.view().SetText(kStatusLine, "\texecute : SHELL");
    c.view().SetProgressPosition(3);
    raise(SIGINT);
    c.view().ProcessPendingEvents();
    c.view().SetText(kQuestion, "Setup successfully completed.");
    c.view().EndDialog(kDialogOk);
  };
  ProgramThread program(c.pty, [&] { c.view().RunModal(dialog); });
  program.Join();

  EXPECT_EQ(c.pty.TakeRest(), "");
  EXPECT_FALSE(visibleAfterHide);
  EXPECT_TRUE(existsAfterHide);
  EXPECT_EQ(dialog.calls, (Calls{"init", "ok"}));
  EXPECT_EQ(interruptsSeenByTest, 1);
}

// prompts is how often the prompt text is expected to appear in the transcript.
struct BoxCase {
  unsigned style;
  const char* typed;
  int expected;
  const char* prompt;
  size_t prompts;
};

TEST_F(ConsoleFrontEndTest, MessageBoxButtonsAndAnswers) {
  // Enter alone is taken only where a single button is offered. Answers match a button's word
  // case-insensitively from its start: "ca" gives Cancel, while "yeah" and "maybe" are asked
  // again.
  const BoxCase cases[] = {
      {mb::kOk, "\n", kIdOk, "[O]K (Enter: OK) > ", 1},
      {mb::kOk | mb::kIconError, "x\nok\n", kIdOk, "[O]K (Enter: OK) > ", 2},
      {mb::kOkCancel, "\nO\n", kIdOk, "[O]K / [C]ancel > ", 2},
      {mb::kOkCancel, "c\n", kIdCancel, "[O]K / [C]ancel > ", 1},
      {mb::kAbortRetryIgnore, "a\n", kIdAbort, "[A]bort / [R]etry / [I]gnore > ", 1},
      {mb::kAbortRetryIgnore, "maybe\nretry\n", kIdRetry, "[A]bort / [R]etry / [I]gnore > ", 2},
      {mb::kAbortRetryIgnore, "I\n", kIdIgnore, "[A]bort / [R]etry / [I]gnore > ", 1},
      {mb::kYesNoCancel, "YES\n", kIdYes, "[Y]es / [N]o / [C]ancel > ", 1},
      {mb::kYesNoCancel, "n\n", kIdNo, "[Y]es / [N]o / [C]ancel > ", 1},
      {mb::kYesNoCancel, "ca\n", kIdCancel, "[Y]es / [N]o / [C]ancel > ", 1},
      {mb::kYesNo, "y\n", kIdYes, "[Y]es / [N]o > ", 1},
      {mb::kYesNo, "yeah\nno\n", kIdNo, "[Y]es / [N]o > ", 2},
      {mb::kRetryCancel, "r\n", kIdRetry, "[R]etry / [C]ancel > ", 1},
      {mb::kRetryCancel, "Cancel\n", kIdCancel, "[R]etry / [C]ancel > ", 1},
  };
  for (const BoxCase& row : cases) {
    SCOPED_TRACE(row.typed);
    Console c;
    int answer = 0;
    ProgramThread program(
        c.pty, [&] { answer = c.ui().ShowMessageBox("Disc missing.", "Tavo", row.style); });
    ASSERT_TRUE(c.pty.WaitFor(row.prompt));
    c.pty.Type(row.typed);
    program.Join();
    EXPECT_EQ(answer, row.expected);
    EXPECT_EQ(Count(Everything(c.pty), row.prompt), row.prompts);
  }
}

TEST_F(ConsoleFrontEndTest, MessageBoxShowsCaptionIconAndText) {
  // Each icon style adds its mark before the text; a plain OK box adds none.
  const std::pair<unsigned, const char*> icons[] = {{mb::kOk, ""},
                                                    {mb::kIconError, "(x) "},
                                                    {mb::kIconQuestion, "(?) "},
                                                    {mb::kIconWarning, "(!) "},
                                                    {mb::kIconInformation, "(i) "}};
  for (const auto& [icon, mark] : icons) {
    Console c;
    ProgramThread program(c.pty, [&] {
      c.ui().ShowMessageBox("Kein Tavowin- Server.\nInstallation nicht erlaubt !",
                            "Tavo Daten Setup", mb::kOk | icon);
    });
    EXPECT_TRUE(
        c.pty.WaitFor(std::string("\n== Tavo Daten Setup ==\n") + mark +
                      "Kein Tavowin- Server.\nInstallation nicht erlaubt !\n[O]K (Enter: OK) > "));
    c.pty.Type("\n");
    program.Join();
  }
}

TEST_F(ConsoleFrontEndTest, EndOfInputAnswersWhatClosingTheBoxWould) {
  // End of input answers Cancel where a box has one, otherwise No, Abort or OK.
  const std::pair<unsigned, int> cases[] = {
      {mb::kOk, kIdOk},
      {mb::kOkCancel, kIdCancel},
      {mb::kAbortRetryIgnore, kIdAbort},
      {mb::kYesNoCancel, kIdCancel},
      {mb::kYesNo, kIdNo},
      {mb::kRetryCancel, kIdCancel},
  };
  for (const auto& [style, expected] : cases) {
    SCOPED_TRACE(style);
    Console c;
    int answer = 0;
    ProgramThread program(c.pty,
                          [&] { answer = c.ui().ShowMessageBox("Disc missing.", "Tavo", style); });
    ASSERT_TRUE(c.pty.WaitFor(" > "));
    c.pty.Type("\x04");
    program.Join();
    EXPECT_EQ(answer, expected);
  }
}

// CD1 exists but is empty and CD2 holds DATA2.CAB; CD1 is the start directory the prompt offers as
// the Enter default. The SIGINT setup of the base fixture applies here too.
class DirectoryChooserTest : public ConsoleFrontEndTest {
 protected:
  DirectoryChooserTest() {
    fs.CreateDirectories(dir.Sub("CD1"));
    dir.Write("CD2/DATA2.CAB", "MSCF");
  }
  std::string Prompt() const {
    return "Directory holding DATA2.CAB (Enter: " + dir.Sub("CD1") + ", -: cancel) > ";
  }

  PosixFileSystem fs;
  test::TempDir dir;
};

TEST_F(DirectoryChooserTest, AsksAgainUntilTheCabinetIsThere) {
  Console c;
  std::optional<std::string> chosen;
  ProgramThread program(c.pty, [&] {
    chosen = c.ui().ChooseDirectory("Tavo Data Setup : CD 2 ", dir.Sub("CD1"), "DATA2.CAB");
  });
  ASSERT_TRUE(
      c.pty.WaitFor("\n== Laufwerk für die nächste Diskette auswählen. ==\n"
                    "Tavo Data Setup : CD 2 \n" +
                    Prompt()));
  c.pty.Type("\n");
  // Enter picks the start directory, which lacks the cabinet, so it is asked again.
  ASSERT_TRUE(c.pty.WaitFor(dir.Sub("CD1") + " does not hold DATA2.CAB.\n" + Prompt()));
  c.pty.Type(dir.Sub("nowhere") + "\n");
  ASSERT_TRUE(c.pty.WaitFor("No such directory: " + dir.Sub("nowhere") + "\n" + Prompt()));
  // Relative to the start directory, quoted as a dropped path is, in another case.
  c.pty.Type("'../cd2'\n");
  program.Join();
  EXPECT_EQ(chosen, dir.Sub("CD2") + "/");
}

TEST_F(DirectoryChooserTest, AnswersWithOneTrailingSeparatorOrCancels) {
  struct Case {
    std::string typed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {dir.Sub("CD2") + "\n", dir.Sub("CD2") + "/"},
      {dir.Sub("CD2") + "//\n", dir.Sub("CD2") + "/"},
      {" ../CD2/ \n", dir.Sub("CD2") + "/"},
      {"-\n", std::nullopt},
      {"\x04", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    Console c;
    // Starts as a non-empty value so a cancel's nullopt cannot pass by the variable going
    // untouched.
    std::optional<std::string> chosen = "unset";
    ProgramThread program(
        c.pty, [&] { chosen = c.ui().ChooseDirectory("CD 2", dir.Sub("CD1"), "data2.cab"); });
    ASSERT_TRUE(c.pty.WaitFor(" > "));
    c.pty.Type(row.typed);
    program.Join();
    EXPECT_EQ(chosen, row.expected);
  }
}

TEST_F(ConsoleFrontEndTest, RestartPromptIsAYesNoQuestion) {
  const std::pair<const char*, bool> cases[] = {{"y\n", true}, {"n\n", false}, {"\x04", false}};
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    Console c;
    // Starts opposite to the expected answer, so a prompt that never set it fails the check.
    bool agreed = !expected;
    ProgramThread program(c.pty, [&] { agreed = c.ui().PromptRestart(); });
    ASSERT_TRUE(c.pty.WaitFor("Restart now?\n[Y]es / [N]o > "));
    c.pty.Type(typed);
    program.Join();
    EXPECT_EQ(agreed, expected);
  }
}

TEST_F(ConsoleFrontEndTest, AboutBoxWaitsForEnter) {
  Console c;
  bool closed = false;
  ProgramThread program(c.pty, [&] {
    // Each line of the about box is printed in order before the OK prompt.
    c.ui().ShowAbout("Setup- Info", {"Version 3.52", "Second line"});
    closed = true;
  });
  ASSERT_TRUE(c.pty.WaitFor("\n== Setup- Info ==\nVersion 3.52\nSecond line\n[O]K (Enter: OK) > "));
  c.pty.Type("\n");
  program.Join();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tavo
