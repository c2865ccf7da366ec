/*
 * Builds and tears down the engine object of a run, and passes each run event to the watcher,
 * logging what the watcher notes about itself.
 */
#include "engine/install_helper.h"

#include "common/run_progress.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace tavo {

CInstallHelper::CInstallHelper(const Platform& platform, UserInterface& ui)
    : platform_(platform), ui_(ui), run_(DirectoryOf(platform.system.ProgramPath())) {}

CInstallHelper::~CInstallHelper() { log_.CloseLog(); }

void CInstallHelper::Report(const std::function<void(RunProgress&)>& event) {
  // Without a watcher the event is never called and nothing is logged.
  if (run_.Progress() == nullptr) return;
  event(*run_.Progress());
  const std::string note = run_.Progress()->TakeLogNote();
  if (!note.empty()) log_.WriteLog(note, LogEndLine | LogFlush);
}

}  // namespace tavo
