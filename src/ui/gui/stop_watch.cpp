#include "ui/gui/stop_watch.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <vector>

#include "ui/gui/gui_module.h"

namespace tavo::gui {
namespace {

const GuiModuleHost* watchedHost = nullptr;
// The boxes shown through ShowModalBox, the innermost last.
std::vector<wxDialog*> openBoxes;

// Only the innermost loop may be ended; each outer box is ended when the box
// inside it has returned.
void CloseInnermostBox() {
  if (!openBoxes.empty()) openBoxes.back()->EndModal(wxID_CANCEL);
}

}  // namespace

class StopWatch::Handler final : public wxEventLoopSourceHandler {
 public:
  Handler(const GuiModuleHost& host, std::function<void()> onStop)
      : host_(host), onStop_(std::move(onStop)) {
    const int fd = host.StopWakeFd();
    if (fd >= 0) source_.reset(wxEventLoopBase::AddSourceForFD(fd, this, wxEVENT_SOURCE_INPUT));
  }

  // The descriptor stays readable for the rest of the process (other waits read
  // it too), so the watch ends at the first call.
  void OnReadWaiting() override {
    source_.reset();
    if (!host_.StopRequested()) return;
    CloseInnermostBox();
    onStop_();
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  const GuiModuleHost& host_;
  std::function<void()> onStop_;
  std::unique_ptr<wxEventLoopSource> source_;
};

StopWatch::StopWatch(const GuiModuleHost& host, std::function<void()> onStop)
    : handler_(std::make_unique<Handler>(host, std::move(onStop))) {
  watchedHost = &host;
}

StopWatch::~StopWatch() { watchedHost = nullptr; }

bool StopRequested() { return watchedHost != nullptr && watchedHost->StopRequested(); }

int ShowModalBox(wxDialog& box) {
  if (StopRequested()) return wxID_CANCEL;
  openBoxes.push_back(&box);
  const int answer = box.ShowModal();
  openBoxes.pop_back();
  if (!StopRequested()) return answer;
  CloseInnermostBox();
  return wxID_CANCEL;
}

}  // namespace tavo::gui
