// A cabinet's files reach the disk while the next cabinet is extracted; the
// cabinet is recorded once they are there, so no later run takes a cabinet as
// installed whose files a power cut could still take away.
#include "engine/install_helper.h"
#include "platform/restart.h"

namespace tavo {
namespace {

// How long a flushed cabinet may wait for its record, so that config.xml is
// replaced once for the cabinets flushed meanwhile rather than once for each; a
// run killed meanwhile extracts them again.
constexpr int64_t kRecordDelayMs = 1000;

}  // namespace

void CInstallHelper::FlushCabinet(CabFileInfo& info) {
  RecordFlushedCabinets(RecordWhen::kDue);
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

void CInstallHelper::RecordFlushedCabinets(RecordWhen when) {
  CabFileInfo* info = EndCabinetFlush();
  const bool serverData = info != nullptr && IsServerData();
  // Once the cabinet is recorded no run extracts it again: its databases must be
  // listed first, and imported before the next cabinet may replace them.
  if (serverData) RememberPendingImports();
  // A repair puts back what is recorded already; a chain joins its chain's record.
  if (info != nullptr && (info->flags & CAB_CHAIN) == 0 && !run_.RepairMode()) {
    if (flushedCabinets_.empty()) firstFlushedAtMs_ = platform().clock.NowMs();
    flushedCabinets_.push_back(info);
  }
  const bool due = when == RecordWhen::kNow || serverData ||
                   platform().clock.NowMs() - firstFlushedAtMs_ >= kRecordDelayMs;
  if (due && !flushedCabinets_.empty()) {
    std::vector<const CabFileInfo*> cabinets;
    cabinets.swap(flushedCabinets_);
    UpdateConfig(cabinets);
  }
  if (serverData) Import();
}

}  // namespace tavo
