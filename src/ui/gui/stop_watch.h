#pragma once
// A stop signal must not wait for the user: the box on screen closes as if
// cancelled, every later box answers the same at once, and the setup window is
// told so that it can end when no run is going on.
#include <functional>
#include <memory>

class wxDialog;
class wxEventLoopSource;

namespace tavo {
class GuiModuleHost;
}

namespace tavo::gui {

// Watches the host's stop signals while it lives; one at a time.
class StopWatch {
 public:
  // `onStop` runs once, in the toolkit's loop, after the boxes on screen are closed.
  StopWatch(const GuiModuleHost& host, std::function<void()> onStop);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  class Handler;
  std::unique_ptr<Handler> handler_;
};

// True once the watched host has seen a stop signal.
bool StopRequested();

// Shows `box` modally and answers its return code; wxID_CANCEL without showing it
// after a stop, and when a stop closes it.
int ShowModalBox(wxDialog& box);

}  // namespace tavo::gui
