/*
 * Reads typed lines from one descriptor into a buffer and writes text to another, and keeps a
 * single status line that a terminal rewrites in place, while output that is no terminal gets each
 * distinct status as a line of its own. ReadLine blocks in poll on the input, the interrupt
 * catcher's wake descriptor and the stop signals' wake descriptor, so a Ctrl+C or a stop ends the
 * wait; PollLine only looks. Both cut lines out of pending_ through TakeBufferedLine.
 * statusShown_, statusLine_ and held_ are shared by the status methods, and Print draws any held
 * line and moves below the shown one before it writes.
 */
#include "ui/console/console_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signals.h"
#include "ui/console/console_interrupt.h"

namespace tavo {
namespace {

constexpr int kDefaultColumns = 80;

InputEvent EndOfInput() { return {InputKind::kEndOfInput, {}}; }

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (0xC3 0xA9) counts 1;
// a wide character still counts as one column.
size_t TextColumns(std::string_view text) {
  size_t columns = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// Erases from the cursor to the end of the line: what an old, longer line left over
// goes whatever width the terminal has now.
constexpr std::string_view kEraseToLineEnd = "\x1b[K";

ConsoleTerminal::ConsoleTerminal(int inFd, int outFd, const StopSignals* stop)
    : inFd_(inFd), outFd_(outFd), stop_(stop), plain_(isatty(outFd) != 1), echo_(inFd) {}

InputEvent ConsoleTerminal::Ask(std::string_view prompt) {
  // Echo goes on before the prompt so the answer's keys show; afterwards it is suppressed again
  // only while QuietInput(true) is in force.
  echo_.Allow();
  Print(prompt);
  InputEvent answer = ReadLine();
  if (quiet_) echo_.Suppress();
  return answer;
}

void ConsoleTerminal::QuietInput(bool quiet) {
  quiet_ = quiet;
  if (quiet) {
    echo_.Suppress();
  } else {
    echo_.Restore();
  }
}

InputEvent ConsoleTerminal::ReadLine() {
  for (;;) {
    // Lines already buffered come first, so a line read before a Ctrl+C or a stop is still handed
    // out ahead of them.
    if (std::optional<InputEvent> line = TakeBufferedLine()) return *line;
    if (InterruptCatcher::TakePending()) return {InputKind::kInterrupted, {}};
    if (stop_ != nullptr && stop_->Requested()) return EndOfInput();
    // A descriptor of -1 is ignored by poll.
    pollfd fds[3] = {{inFd_, POLLIN, 0},
                     {InterruptCatcher::WakeFd(), POLLIN, 0},
                     {stop_ != nullptr ? stop_->WakeFd() : -1, POLLIN, 0}};
    // No timeout: it waits until one of the three descriptors is ready; EINTR retries, and any
    // other poll error counts as the end of the input.
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return EndOfInput();
    }
    if (fds[0].revents == 0) continue;  // woken by Ctrl+C or a stop: taken at the top
    if (!ReadAvailable()) {
      // A last line without its line end still counts as a line.
      if (pending_.empty()) return EndOfInput();
      InputEvent last{InputKind::kLine, std::move(pending_)};
      // A moved-from string is left in a valid but unspecified state; clearing it makes the next
      // call see an empty buffer and report the end.
      pending_.clear();
      return last;
    }
  }
}

std::optional<InputEvent> ConsoleTerminal::PollLine() {
  if (std::optional<InputEvent> line = TakeBufferedLine()) return line;
  pollfd input{inFd_, POLLIN, 0};
  // A zero timeout never waits: a poll error or no event answers nullopt at once.
  if (poll(&input, 1, 0) <= 0 || input.revents == 0) return std::nullopt;
  if (!ReadAvailable()) {
    if (pending_.empty()) return EndOfInput();
    InputEvent last{InputKind::kLine, std::move(pending_)};
    pending_.clear();
    return last;
  }
  // The read may still hold no complete line, which answers nullopt and leaves the bytes in
  // pending_.
  return TakeBufferedLine();
}

std::optional<InputEvent> ConsoleTerminal::TakeBufferedLine() {
  const size_t end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  InputEvent event{InputKind::kLine, pending_.substr(0, end)};
  // Erasing one past the found position drops the newline as well.
  pending_.erase(0, end + 1);
  // Drops one carriage return, so "yes\r\n" gives "yes".
  if (!event.line.empty() && event.line.back() == '\r') event.line.pop_back();
  return event;
}

bool ConsoleTerminal::ReadAvailable() {
  char buffer[4096];
  const ssize_t count = read(inFd_, buffer, sizeof buffer);
  if (count > 0) {
    pending_.append(buffer, static_cast<size_t>(count));
    return true;
  }
  // EINTR and EAGAIN read nothing but do not end the input; the callers go round again. A count of
  // 0 is the end of the input.
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // A hung-up terminal reports an error: it has ended just the same.
  return false;
}

void ConsoleTerminal::Write(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text; the loop sends the rest, and on EAGAIN waits in poll
    // until the output can take more.
    const ssize_t count = write(outFd_, text.data(), text.size());
    if (count > 0) {
      text.remove_prefix(static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      pollfd output{outFd_, POLLOUT, 0};
      poll(&output, 1, -1);
      continue;
    }
    return;  // the terminal has gone; the run goes on without it
  }
}

void ConsoleTerminal::Print(std::string_view text) {
  EndStatusLine();
  Write(text);
}

int ConsoleTerminal::Columns() const {
  winsize size{};
  // A failing call (output that is no terminal) or a width of 0 both fall back to the default.
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

void ConsoleTerminal::ShowStatusLine(const std::string& line) {
  // A status line drawn now supersedes any change held back.
  held_.reset();
  if (plain_) {
    // Empty lines and repeats are skipped, so a pipe gets each distinct status once.
    if (line.empty() || line == statusLine_) return;
    statusLine_ = line;
    Write(line + "\n");
    return;
  }
  // Nothing to do when the line is already shown, or when clearing and nothing is shown.
  if (statusShown_ ? line == statusLine_ : line.empty()) return;
  // The carriage return goes back to column 0 and the erase removes the rest, so "12%" replacing
  // "100% done" leaves no tail; an empty line clears the shown one.
  std::string out = "\r" + line;
  out += kEraseToLineEnd;
  if (line.empty()) {
    statusShown_ = false;
    statusLine_.clear();
  } else {
    statusShown_ = true;
    statusLine_ = line;
  }
  Write(out);
}

void ConsoleTerminal::HoldStatusLine(const std::string& line) {
  // A line equal to what is shown (or empty while nothing is) needs no drawing, so any held change
  // is dropped rather than replaced.
  if (statusShown_ ? line == statusLine_ : line.empty()) {
    held_.reset();
    return;
  }
  held_ = line;
}

void ConsoleTerminal::ShowHeldStatusLine() {
  if (!held_) return;
  // Moved into a local first: ShowStatusLine resets held_, which would destroy the string a
  // reference into held_ names.
  const std::string line = std::move(*held_);
  ShowStatusLine(line);
}

void ConsoleTerminal::EndStatusLine() {
  ShowHeldStatusLine();
  if (!statusShown_) return;
  // The newline leaves the status line on screen and puts later text below it; in plain mode
  // statusShown_ never becomes true, so nothing is written.
  Write("\n");
  statusShown_ = false;
  statusLine_.clear();
}

void ConsoleTerminal::DropStatusLine() {
  held_.reset();
  statusShown_ = false;
  statusLine_.clear();
}

}  // namespace tavo
