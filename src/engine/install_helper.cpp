#include "engine/install_helper.h"

#include "common/run_progress.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace tavo {

CInstallHelper::CInstallHelper(const Platform& platform, UserInterface& ui)
    : sourceDir(DirectoryOf(platform.system.ProgramPath())), platform_(platform), ui_(ui) {
  FillExpectedDigests();
}

CInstallHelper::~CInstallHelper() { log_.CloseLog(); }

void CInstallHelper::Report(const std::function<void(RunProgress&)>& event) {
  if (progress == nullptr) return;
  event(*progress);
  const std::string note = progress->TakeLogNote();
  if (!note.empty()) log_.WriteLog(note, LogEndLine | LogFlush);
}

}  // namespace tavo
