#pragma once
// A pseudo-terminal to drive a console program as a user would: the program reads
// and writes the terminal's side, the test types on the other and reads what the
// program wrote. Echo and output processing are off, so the transcript holds
// exactly the program's bytes; line editing stays on (Ctrl+D at the start of a
// line ends the input once).
#include <string>
#include <string_view>

namespace tavo::test {

class PseudoTerminal {
 public:
  explicit PseudoTerminal(int columns = 80);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The program's side: its input and its output.
  int ProgramFd() const { return terminal_; }
  // Types as a user would ("\n" ends a line, "\x04" is Ctrl+D).
  void Type(std::string_view keys);
  // Reads until `text` appears after the point reached so far, and moves past it.
  // False when it has not come after a long time: a failure, not a way to wait.
  bool WaitFor(std::string_view text);
  // What the program wrote after the point reached so far, up to this call: a mark
  // written on the program's side is awaited, so nothing written earlier is missed.
  std::string TakeRest();
  // Everything the program wrote so far.
  const std::string& Transcript() const { return transcript_; }
  // Changes the terminal's width, as a user resizing its window does.
  void Resize(int columns);
  // Turns the terminal's echo on or off, as a shell leaves it for a program.
  void SetEcho(bool on);
  // Whether the terminal echoes typed keys now.
  bool Echoes() const;
  // Closes the user's side; the program then reads the end of its input.
  void HangUp();

 private:
  bool ReadMore(int timeoutMs);

  int user_ = -1;
  int terminal_ = -1;
  std::string transcript_;
  size_t reached_ = 0;
};

}  // namespace tavo::test
