#include "ui/console/console_echo.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace tavo {
namespace {

// Signals that end the process, and the one that stops it (Ctrl+Z).
constexpr std::array kEndingSignals = {SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
                                       SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTSTP};

// What the handlers need: written before they are installed, read-only meanwhile.
std::atomic<int> gFd{-1};
termios gFound{};
termios gQuiet{};
std::array<struct sigaction, kEndingSignals.size()> gPrevious{};
struct sigaction gPreviousContinue {};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

void InstallHandler(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, previous);
}

size_t IndexOf(int signal) {
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal) return i;
  }
  return 0;
}

// Async-signal-safe calls only. The signal is handled as it would have been without
// us (ended, stopped, or passed to an earlier handler) once the modes are back.
extern "C" void RestoreAndPassOn(int signal) {
  const int savedErrno = errno;
  const int fd = gFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gFound);
  struct sigaction ours {};
  sigaction(signal, &gPrevious[IndexOf(signal)], &ours);
  // A fault comes back when its instruction runs again, to the earlier handling and
  // with its own context (a sanitizer's report stays right).
  if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) {
    errno = savedErrno;
    return;
  }
  sigset_t just{};
  sigemptyset(&just);
  sigaddset(&just, signal);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  // Still here: continued after a stop, or an earlier handler returned.
  sigaction(signal, &ours, nullptr);
  if (gFd.load() >= 0) tcsetattr(gFd.load(), TCSANOW, &gQuiet);
  errno = savedErrno;
}

// Continued after Ctrl+Z: the shell has set its own modes.
extern "C" void QuietAgain(int) {
  const int savedErrno = errno;
  const int fd = gFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gQuiet);
  errno = savedErrno;
}

void WatchSignals(const termios& found, const termios& quiet) {
  gFound = found;
  gQuiet = quiet;
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction current {};
    sigaction(kEndingSignals[i], nullptr, &current);
    gPrevious[i] = current;
    // An ignored signal ends nothing and stays ignored.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    InstallHandler(kEndingSignals[i], RestoreAndPassOn, nullptr);
  }
  InstallHandler(SIGCONT, QuietAgain, &gPreviousContinue);
}

void StopWatching() {
  gFd.store(-1);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
  }
  sigaction(SIGCONT, &gPreviousContinue, nullptr);
}

}  // namespace

TerminalEcho::TerminalEcho(int fd) : fd_(fd) {}

TerminalEcho::~TerminalEcho() { Restore(); }

void TerminalEcho::Suppress() {
  if (echoOff_) return;
  if (!quiet_) {
    // The modes as they are when the quiet begins are the ones to put back.
    const bool echoes =
        isatty(fd_) == 1 && tcgetattr(fd_, &found_) == 0 && (found_.c_lflag & ECHO) != 0;
    if (!echoes) return;
  }
  termios quiet = found_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (!quiet_) WatchSignals(found_, quiet);
  quiet_ = true;
  if (tcsetattr(fd_, TCSANOW, &quiet) != 0) return;
  echoOff_ = true;
  gFd.store(fd_);
}

void TerminalEcho::Allow() {
  if (!echoOff_) return;
  gFd.store(-1);
  tcsetattr(fd_, TCSANOW, &found_);
  echoOff_ = false;
}

void TerminalEcho::Restore() {
  Allow();
  if (!quiet_) return;
  quiet_ = false;
  StopWatching();
}

}  // namespace tavo
