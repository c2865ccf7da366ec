#pragma once
// The terminal under the console front end: lines typed on one descriptor, text
// written to another, and the status line that the progress display rewrites in
// place. Reads go straight to the descriptor (no stdio buffer), one line at a time.
// Output that is no terminal (a pipe to tee, a file) gets each status line as a
// line of its own instead.
#include <optional>
#include <string>
#include <string_view>

#include "ui/console/console_echo.h"

namespace tavo {

class StopSignals;

enum class InputKind {
  kLine,         // a line, without its line end
  kEndOfInput,   // Ctrl+D at the start of a line, or the input is closed
  kInterrupted,  // Ctrl+C while an InterruptCatcher is active
};

struct InputEvent {
  InputKind kind = InputKind::kLine;
  std::string line;
};

class ConsoleTerminal {
 public:
  // `stop`, when given, ends every wait for input once a stop signal has arrived.
  ConsoleTerminal(int inFd, int outFd, const StopSignals* stop = nullptr);

  // Prints the question's prompt and waits for the answer, with the typed keys
  // echoed even while the input is quiet.
  InputEvent Ask(std::string_view prompt);
  // Quiet: keys typed meanwhile are not echoed (they would land in the status line).
  void QuietInput(bool quiet);

  // Waits for the next line, the end of the input or a Ctrl+C. A Ctrl+C pressed
  // before the call and not yet taken counts too. After a stop signal the input
  // has ended: nobody answers a run that is being stopped.
  InputEvent ReadLine();
  // A line or end of input that is already waiting; nullopt when nothing is.
  std::optional<InputEvent> PollLine();

  // Writes text below the status line; the status line (with a change held back
  // for later) stays on the screen above it.
  void Print(std::string_view text);

  // Columns of the output terminal; 80 when it cannot tell.
  int Columns() const;
  // The output is no terminal: status lines are not rewritten in place.
  bool Plain() const { return plain_; }

  // Rewrites the status line in place now, within the width it was formatted for.
  void ShowStatusLine(const std::string& line);
  // Remembers a newer status line to draw later (ShowHeldStatusLine or Print).
  void HoldStatusLine(const std::string& line);
  bool HasHeldStatusLine() const { return held_.has_value(); }
  void ShowHeldStatusLine();
  bool StatusLineShown() const { return statusShown_; }
  // Moves below the status line so that later text starts on a line of its own.
  void EndStatusLine();
  // Forgets the status line without writing anything (the output stops).
  void DropStatusLine();

 private:
  std::optional<InputEvent> TakeBufferedLine();
  // Reads what the input has now into the buffer; false at its end.
  bool ReadAvailable();
  void Write(std::string_view text);

  int inFd_;
  int outFd_;
  const StopSignals* stop_;
  bool plain_;
  TerminalEcho echo_;
  bool quiet_ = false;
  std::string pending_;  // input read past the last line handed out
  bool statusShown_ = false;
  std::string statusLine_;  // as drawn
  std::optional<std::string> held_;
};

// Columns that UTF-8 text takes, one per code point.
size_t TextColumns(std::string_view text);

}  // namespace tavo
