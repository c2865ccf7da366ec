#pragma once
// Ctrl+C on the terminal while the setup dialog is open: the signal handler only
// records the press; the dialog's event processing acts on it.
#include <signal.h>

namespace tavo {

// Catches SIGINT while it lives and puts the previous handling back afterwards.
// A program started with SIGINT ignored keeps ignoring it (as shells do). Only one
// catcher is active at a time; a second one made meanwhile does nothing.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  bool Active() const { return active_; }

  // True once for the presses since the last call (several count as one).
  static bool TakePending();
  // Becomes readable when Ctrl+C is pressed, so a wait for input can wake;
  // -1 while no catcher is active.
  static int WakeFd();

 private:
  bool active_ = false;
  struct sigaction previous_ {};
};

}  // namespace tavo
