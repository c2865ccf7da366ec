#pragma once
// Keys typed while the console asks nothing are not echoed, so that they never land
// in the progress line; a question echoes them as the terminal did before. The
// terminal's modes are put back however the program ends: on the way out, and
// from a handler for the signals that end or stop it.
#include <termios.h>

namespace tavo {

class TerminalEcho {
 public:
  // `fd` is the terminal typed on; anything else (a pipe, a file) is left alone.
  explicit TerminalEcho(int fd);
  ~TerminalEcho();
  TerminalEcho(const TerminalEcho&) = delete;
  TerminalEcho& operator=(const TerminalEcho&) = delete;

  // Echo off until Allow or Restore.
  void Suppress();
  // Echo as the terminal had it, until the next Suppress.
  void Allow();
  // The modes found, and no more suppressing.
  void Restore();

 private:
  int fd_;
  bool quiet_ = false;    // Suppress is in force (Allow may lift it for a question)
  bool echoOff_ = false;  // the terminal's echo is off now
  termios found_{};
};

}  // namespace tavo
