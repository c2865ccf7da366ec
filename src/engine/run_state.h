#pragma once
// What the driver of a run keeps between its steps and hands back to its caller:
// the medium it reads, the data version, and how the run ended.
#include <cstdint>
#include <string>
#include <utility>

namespace tavo {

class RunProgress;

class RunState {
 public:
  explicit RunState(std::string sourceDir) : sourceDir_(std::move(sourceDir)) {}

  // The directory of the medium; a disc prompt may move it to the next disc.
  const std::string& SourceDir() const { return sourceDir_; }
  void SetSourceDir(std::string dir) { sourceDir_ = std::move(dir); }
  // Data version of the command line (/V); assumed when the control file names none.
  const std::string& VersionText() const { return versionText_; }
  void SetVersionText(std::string text) { versionText_ = std::move(text); }
  // The control file's data version as a number, once the run opened it.
  int32_t DataVersion() const { return dataVersion_; }
  void SetDataVersion(int32_t version) { dataVersion_ = version; }

  // "code;text" of the run for the application to report; empty until set.
  const std::string& ResultText() const { return resultText_; }
  void SetResultText(std::string text) { resultText_ = std::move(text); }
  // Sets the result for a cabinet's outcome, unless an ignored failure holds it.
  void SetCabinetResult(const std::string& text);
  // Keeps the present result as the first failure the user ignored, unless one is
  // kept already; it stays the result however the later cabinets end.
  void IgnoreFailure();

  // A replacement at the next start was scheduled and kept.
  bool RebootNeeded() const { return rebootNeeded_; }
  void SetRebootNeeded(bool needed) { rebootNeeded_ = needed; }
  // The user agreed to restart now; the application restarts once its result is
  // written and the log closed.
  bool RestartAccepted() const { return restartAccepted_; }
  void SetRestartAccepted(bool accepted) { restartAccepted_ = accepted; }

  // A repair: the run extracts only the recorded cabinets a check of the
  // installation finds problems in (engine/installation_repair.cpp), runs no stage
  // of the control file and records nothing new in config.xml.
  bool RepairMode() const { return repairMode_; }
  void SetRepairMode(bool repair) { repairMode_ = repair; }
  // The run's watcher; nullptr when nobody watches.
  RunProgress* Progress() const { return progress_; }
  void SetProgress(RunProgress* progress) { progress_ = progress; }

 private:
  std::string sourceDir_;
  std::string versionText_ = "35";
  int32_t dataVersion_ = 0;
  std::string resultText_;
  std::string firstIgnoredFailure_;
  bool rebootNeeded_ = false;
  bool restartAccepted_ = false;
  bool repairMode_ = false;
  RunProgress* progress_ = nullptr;
};

}  // namespace tavo
