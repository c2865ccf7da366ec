#include "engine/installation_repair.h"

#include <set>

#include "engine/install_helper.h"
#include "engine/installation_check.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;

// Why the cabinet is extracted again, for the log.
std::string RepairReason(const CabinetCheck& cabinet) {
  if (cabinet.state == CabinetState::kUnreadable) return "unreadable: " + cabinet.reason;
  if (cabinet.problems.empty()) {
    return "writes files of a repaired cabinet or chain again, in the run's order";
  }
  std::vector<std::string> findings;
  for (const FileFinding& finding : cabinet.problems) {
    findings.push_back(std::string(FileProblemText(finding.problem)) + " " + finding.path);
  }
  return JoinWith(findings, ", ");
}

void ClearSurvey(CInstallHelper& run) {
  run.Survey().Clear();
  run.Installer().ResetProgress();
}

// Counts the cabinet's files as the survey of a medium without a cabinet list does.
void Take(CInstallHelper& run, CabFileInfo info, const std::string& path) {
  info.flags &= static_cast<uint16_t>(~CAB_DISCARD);
  info.fileCount = 0;
  info.requiredBytes = 0;
  run.Installer().SetExtractMode(false);
  run.Installer().SetCurrentCab(&info);
  // A cabinet that cannot be read fails again in the extraction, as in any run.
  run.IterateCabinet(path);
  run.Installer().SetCurrentCab(nullptr);
  run.Survey().Map().emplace(info.disk, std::move(info));
}

}  // namespace

bool TakeCabinetsToRepair(CInstallHelper& run) {
  InstallationCheck check;
  {
    CInstallHelper checker(run.platform(), run.ui());
    checker.Run().SetVersionText(run.Run().VersionText());
    check = CheckInstallation(checker, run.Run().SourceDir());
  }
  // The check made the medium the current directory, as the run had.
  ClearSurvey(run);
  if (!check.error.empty()) {
    run.Run().SetResultText("5;error[nothing verified: " + check.error + "]");
    run.Log().WriteLog("CInstallHelper::Install REPAIR: nothing verified: " + check.error, kLine);
    return false;
  }
  const std::vector<const CabinetCheck*> repair = CabinetsToRepair(check);
  if (repair.empty()) {
    run.Log().WriteLog("CInstallHelper::Install REPAIR: every checked file is intact", kLine);
  }
  for (const CabinetCheck* cabinet : repair) {
    run.Log().WriteLog(
        "CInstallHelper::Install REPAIR CAB=" + cabinet->info.name + ": " + RepairReason(*cabinet),
        kLine);
    Take(run, cabinet->info, cabinet->path);
  }
  return true;
}

}  // namespace tavo
