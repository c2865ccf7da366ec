/*
 * Opens a pseudo-terminal pair, gives the terminal side to the program and keeps the other side
 * for typing and reading. Bytes read are appended to transcript_, and reached_ marks how far
 * WaitFor and TakeRest have consumed it, so each wait looks only at newer output. TakeRest writes
 * a mark through the terminal side and waits for it to come back, which shows that everything the
 * program wrote before it has been read.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tavo::test {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);
// Framed by a control byte so that program output is unlikely to contain it by chance.
constexpr std::string_view kMark = "\x1e<end of output>\x1e";

}  // namespace

PseudoTerminal::PseudoTerminal(int columns) {
  user_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (user_ < 0 || grantpt(user_) != 0 || unlockpt(user_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(user_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) throw std::runtime_error("cannot open the terminal side");
  termios modes{};
  tcgetattr(terminal_, &modes);
  // Without OPOST a "\n" stays one byte instead of becoming "\r\n", and TakeRest's mark arrives
  // exactly as written.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(terminal_, TCSANOW, &modes);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(terminal_, TIOCSWINSZ, &size);
}

void PseudoTerminal::Resize(int columns) {
  winsize size{};
  // Reads the current size first so that the row count stays as it was.
  ioctl(terminal_, TIOCGWINSZ, &size);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(terminal_, TIOCSWINSZ, &size);
}

void PseudoTerminal::SetEcho(bool on) {
  termios modes{};
  tcgetattr(terminal_, &modes);
  if (on) {
    modes.c_lflag |= ECHO;
  } else {
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  tcsetattr(terminal_, TCSANOW, &modes);
}

bool PseudoTerminal::Echoes() const {
  termios modes{};
  tcgetattr(terminal_, &modes);
  return (modes.c_lflag & ECHO) != 0;
}

PseudoTerminal::~PseudoTerminal() {
  HangUp();
  if (terminal_ >= 0) close(terminal_);
}

// Writes in a loop because one write may take only part of the keys; it stops silently on an error
// or after HangUp.
void PseudoTerminal::Type(std::string_view keys) {
  while (!keys.empty() && user_ >= 0) {
    const ssize_t count = write(user_, keys.data(), keys.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    keys.remove_prefix(static_cast<size_t>(count));
  }
}

// True means keep waiting: an interrupted poll or read counts as progress, while a timeout, an
// error or the end of input ends the wait.
bool PseudoTerminal::ReadMore(int timeoutMs) {
  pollfd output{user_, POLLIN, 0};
  const int ready = poll(&output, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t count = read(user_, buffer, sizeof buffer);
  if (count < 0 && errno == EINTR) return true;
  if (count <= 0) return false;
  transcript_.append(buffer, static_cast<size_t>(count));
  return true;
}

bool PseudoTerminal::WaitFor(std::string_view text) {
  // One deadline per call, so many short reads together still give up after kPatience.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const size_t at = transcript_.find(text, reached_);
    if (at != std::string::npos) {
      reached_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (user_ < 0 || left.count() <= 0 || !ReadMore(static_cast<int>(left.count()))) {
      return false;
    }
  }
}

std::string PseudoTerminal::TakeRest() {
  const size_t from = reached_;
  for (std::string_view mark = kMark; !mark.empty();) {
    const ssize_t count = write(terminal_, mark.data(), mark.size());
    if (count <= 0) break;
    mark.remove_prefix(static_cast<size_t>(count));
  }
  if (!WaitFor(kMark)) return transcript_.substr(from);
  // Example: with "Name? " unread, the transcript becomes "Name? " plus the mark; the rest is
  // "Name? ", the mark is cut out of the transcript, and reached_ ends just after the rest.
  const std::string rest = transcript_.substr(from, reached_ - kMark.size() - from);
  transcript_.erase(reached_ - kMark.size(), kMark.size());
  reached_ -= kMark.size();
  return rest;
}

void PseudoTerminal::HangUp() {
  if (user_ < 0) return;
  close(user_);
  user_ = -1;
}

}  // namespace tavo::test
