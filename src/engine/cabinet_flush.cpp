// A cabinet's files reach the disk while the next cabinet is extracted; the
// cabinet is recorded once they are there, so no later run takes a cabinet as
// installed whose files a power cut could still take away.
#include "engine/install_helper.h"
#include "platform/restart.h"

namespace tavo {

void CInstallHelper::FlushCabinet(CabFileInfo& info) {
  RecordFlushedCabinet();
  ProductTree* tree = settings_.ProductFiles();
  if (tree == nullptr) log_.RaiseLastError();
  // Built as an aggregate: clang does not take the nested type as default-constructible
  // inside the class that holds it.
  UnrecordedCabinet& cabinet = unrecorded_.emplace(UnrecordedCabinet{&info, {}, {}});
  cabinet.written.swap(writtenDirectly_);
  for (auto& [waiting, target] : pendingReplacements_) {
    cabinet.scheduled.push_back({std::move(waiting), std::move(target)});
  }
  pendingReplacements_.clear();
  cabinetFlush_.Start([tree] { return tree->SyncVolume(); });
}

CabFileInfo* CInstallHelper::EndCabinetFlush() {
  if (!unrecorded_) return nullptr;
  const UnrecordedCabinet cabinet = std::move(*unrecorded_);
  unrecorded_.reset();
  if (!cabinetFlush_.Wait()) log_.RaiseLastError();
  // Before the cabinet is recorded: once it is, no later run extracts it again.
  if (!platform().restart.UpdateReplacements(cabinet.written, cabinet.scheduled)) {
    log_.RaiseLastError();
  }
  if (!cabinet.scheduled.empty()) run_.SetRebootNeeded(true);
  return cabinet.info;
}

void CInstallHelper::RecordFlushedCabinet() {
  CabFileInfo* info = EndCabinetFlush();
  if (info == nullptr) return;
  const bool serverData = IsServerData();
  // Once the cabinet is recorded no run extracts it again: its databases must be
  // listed first.
  if (serverData) RememberPendingImports();
  // A repair puts back what is recorded already.
  if ((info->flags & CAB_CHAIN) == 0 && !run_.RepairMode()) UpdateConfig(*info);
  if (serverData) Import();
}

}  // namespace tavo
