// One installation run from the version check to the restart decision.
#include <algorithm>
#include <memory>

#include "common/message_catalogue.h"
#include "common/run_progress.h"
#include "common/setup_error.h"
#include "common/status_window.h"
#include "common/user_interface.h"
#include "control/control_xml.h"
#include "engine/cabinet_map.h"
#include "engine/install_helper.h"
#include "engine/installation_repair.h"
#include "engine/installed_config.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
constexpr int kFalseVersionText = 110;
constexpr int kDiskSpaceText = 105;
constexpr int64_t kMebibyte = 1048576;
// Data versions from this one on keep their databases in the SQL Server.
constexpr const char* kFirstServerDataVersion = "50";

std::string OnOff(bool on) { return on ? "on" : "off"; }

// "/root/preinstall//" -> "preinstall".
std::string StageName(std::string_view query) {
  constexpr std::string_view kRoot = "/root/";
  if (query.substr(0, kRoot.size()) == kRoot) query.remove_prefix(kRoot.size());
  return std::string(query.substr(0, query.find('/')));
}

}  // namespace

ControlFileScope::ControlFileScope(CInstallHelper& helper) : helper_(helper) {}
ControlFileScope::~ControlFileScope() { helper_.Control().SetXml(nullptr); }

CControlXml& ControlFileScope::Open() {
  control_ = std::make_unique<CControlXml>(helper_);
  helper_.Control().SetXml(control_.get());
  return *control_;
}

int CInstallHelper::Install(StatusWindow* window, bool silentRun, const std::string& directory) {
  dialog_.SetSilent(silentRun);
  dialog_.SetWindow(window);
  if (!directory.empty()) run_.SetSourceDir(directory);
  log_.WriteLog(FormatPrintf("Start installation (Silent=%d)[%s]", dialog_.Silent() ? 1 : 0,
                             run_.SourceDir().c_str()),
                kLine);
  const int ended = RunGuarded();
  if (!platform().stop.Requested()) return ended;
  // A stop signal ends the run as a cancel does, whatever stage it came in.
  run_.SetResultText("3;abort");
  return -3;
}

int CInstallHelper::RunGuarded() {
  ControlFileScope scope(*this);
  // An error before the stages begin ends the run like a stage error: with a
  // result and a message, never with the end of the program.
  try {
    const int opened = OpenRun(scope);
    if (opened != 0) return opened;
    return RunStages();
  } catch (const std::exception& error) {
    run_.SetResultText(std::string("5;error[") + error.what() + "]");
    log_.ShowMessage(error.what(), mb::kOk);
    return -1;
  }
}

int CInstallHelper::OpenRun(ControlFileScope& scope) {
  const std::string installation = settings_.GetConfigurationField(1);
  if (installation.empty()) return -1;
  survey_.SetGhMode(IsAsciiAlpha(installation.front()));
  control_.FindControlFile(run_.SourceDir(), true);
  survey_.SetChainMode(true);
  CControlXml& control = scope.Open();

  const std::string version = control.GetControlVersion();
  const std::string installed = settings_.GetConfigurationField(2);
  if (installed != version) {
    run_.SetResultText("0;false version(" + installed + " ? " + version + ")");
    log_.ShowMessageId(kFalseVersionText, mb::kIconWarning);
    return -1;
  }
  log_.WriteLog("Version :" + version, kLine);
  log_.WriteLog("Chainmode :" + OnOff(survey_.ChainMode()), kLine);
  log_.WriteLog("Apos2     :" + OnOff(settings_.IsApos2Enabled()), kLine);
  run_.SetDataVersion(LeadingInt(version));
  return 0;
}

int CInstallHelper::RunStages() {
  FileSystem& fs = platform().fs;
  // A statement file that is already here was left by a run that never got to its
  // end (killed, power cut, ended early): the databases it names may be installed and
  // recorded without their statements ever having run. So it is kept, and this run
  // runs its statements with its own; the statements only remove rows this
  // installation does not hold, so running them twice does no harm.
  const std::string statementFile = GetSetupSqlXmlPath();

  // A repair puts back what the stages' last run left; it runs none of them.
  const bool stages = control_.Xml()->HasDocument() && !run_.RepairMode();
  if (stages) {
    RunStage("/root/preinstall//");
    if (dialog_.Aborting()) return -1;
  }
  if (run_.RepairMode()) {
    if (!TakeCabinetsToRepair(*this)) return -1;
  } else {
    SurveyCabinets();
  }
  if (!survey_.ChainCabinetsNotFound().empty()) {
    // Its versions decide which updates the chain keeps: no guess without it.
    EndAtDiscPrompt();
    return -3;
  }
  if (stages) {
    control_.Xml()->AppendCabinetList(survey_.Map());
    RunStage("/root/preextract//");
  }
  if (!HasRoomForCabinets()) {
    run_.SetResultText("1;diskspace low");
    return -2;
  }

  if (dialog_.Window() != nullptr) {
    ProgressInfo start = ProgressNow();
    dialog_.Window()->Progress(1, start);
  }
  installer_.SetExtractMode(true);
  const bool serverData = IsServerData();
  if (serverData) ImportPendingDatabases();
  int ended = 0;
  Report([](RunProgress& watcher) { watcher.StageStarted("extract"); });
  const bool extracted = ExtractCabinets(ended);
  Report([](RunProgress& watcher) { watcher.StageEnded("extract"); });
  if (!extracted) return ended;

  if (serverData) Database();
  if (stages) RunStage("/root/postextract//");
  if (serverData) {
    ExecXmlSqlFile50();
  } else {
    ExecXmlSqlFile();
  }
  if (stages) RunStage("/root/postinstall//");
  // Stopped on the way, the statements may not all have run: the file stays for the
  // next run, as after a killed one, and nobody is asked to restart.
  if (platform().stop.Requested()) return -3;
  if (!statementFile.empty() && fs.FileExists(statementFile)) fs.RemoveFile(statementFile);
  FinishRun();
  return 0;
}

void CInstallHelper::SurveyCabinets() {
  CreateCabFileMap();
  for (size_t row = 0; row < kChainTable.size(); ++row) {
    DecideSortedChainItems(static_cast<int>(row));
  }
}

void CInstallHelper::RunStage(const char* query) {
  const std::string stage = StageName(query);
  Report([&](RunProgress& watcher) { watcher.StageStarted(stage); });
  control_.Xml()->ExecControlXPath(query);
  Report([&](RunProgress& watcher) { watcher.StageEnded(stage); });
}

bool CInstallHelper::IsServerData() {
  return settings_.GetConfigurationField(2) >= kFirstServerDataVersion;
}

bool CInstallHelper::HasRoomForCabinets() {
  if (survey_.RequiredBytes() <= 0) return true;
  const std::string productDir = settings_.GetProductDir();
  const std::optional<uint64_t> available = FreeProductBytes();
  if (!available) {
    // Refusing every run on such a volume would help nobody; the log says so.
    log_.WriteLog("CInstallHelper::Install free disk space of [" + productDir +
                      "] unknown, space check skipped",
                  kLine);
    return true;
  }
  if (HasRoomIn(available)) return true;
  const std::string text =
      FormatAppString(LoadAppString(kDiskSpaceText),
                      {std::to_string(survey_.RequiredBytes() / kMebibyte),
                       std::to_string(*available / static_cast<uint64_t>(kMebibyte))});
  log_.ShowMessage(text, mb::kIconWarning);
  return false;
}

bool CInstallHelper::HasRoomIn(std::optional<uint64_t> available) const {
  // A volume that cannot tell is let through: refusing every run there helps nobody.
  const int64_t required = survey_.RequiredBytes();
  return required <= 0 || !available || static_cast<uint64_t>(required) <= *available;
}

std::optional<uint64_t> CInstallHelper::FreeProductBytes() {
  return platform().fs.FreeBytes(settings_.GetProductDir());
}

bool CInstallHelper::ExtractCabinets(int& ended) {
  // Chain states are recorded once the whole chain is in place, and only for the
  // cabinets that really were extracted: an ignored failure must not read as an
  // installed version.
  std::vector<const CabFileInfo*> extractedChain;
  std::vector<const CabFileInfo*> failedChain;
  for (auto& [disk, info] : survey_.Map()) {
    if ((info.flags & CAB_DISCARD) != 0) continue;
    bool again = true;
    while (again) {
      again = false;
      try {
        if (!ExtractCabinet(info, ended)) {
          RecordFlushedCabinets();
          return false;
        }
        if ((info.flags & CAB_CHAIN) != 0) extractedChain.push_back(&info);
      } catch (const std::exception& error) {
        RecordFlushedCabinets();
        const std::string failure = std::string("4;error[") + error.what() + "]";
        ReportCabinetEnd(info, failure);
        run_.SetCabinetResult(failure);
        const int answer = log_.AskAbortRetryIgnore(error.what());
        if (answer == kIdRetry) {
          again = true;
        } else if (answer != kIdIgnore) {
          ended = -1;
          return false;
        } else {
          run_.IgnoreFailure();
          if ((info.flags & CAB_CHAIN) != 0) failedChain.push_back(&info);
        }
      }
    }
  }
  RecordFlushedCabinets();
  // A repair puts back what is recorded already; the chain record stays.
  if (!run_.RepairMode()) RecordChainStates(extractedChain, failedChain);
  return true;
}

void CInstallHelper::EndAtDiscPrompt() {
  log_.WriteLog("CInstallHelper::Install PromptForDisk: CANCEL FROM DIALOG", kLine);
  run_.SetResultText("2;user abort");
}

void RunState::SetCabinetResult(const std::string& text) {
  // The data set stays incomplete after an ignored failure, whatever follows.
  resultText_ = firstIgnoredFailure_.empty() ? text : firstIgnoredFailure_;
}

void RunState::IgnoreFailure() {
  if (firstIgnoredFailure_.empty()) firstIgnoredFailure_ = resultText_;
}

void CInstallHelper::RecordChainStates(const std::vector<const CabFileInfo*>& extracted,
                                       const std::vector<const CabFileInfo*>& failed) {
  for (const CabFileInfo* info : extracted) {
    // A variant's record passing a cabinet that is not in place would make every
    // later run take that update as installed.
    const auto missing = std::find_if(failed.begin(), failed.end(), [&](const CabFileInfo* gap) {
      return ChainVariantName(*gap) == ChainVariantName(*info) &&
             gap->startVersion <= info->endVersion;
    });
    if (missing == failed.end()) {
      UpdateConfig(*info);
      continue;
    }
    log_.WriteLog("CInstallHelper::Install " + info->name +
                      " not recorded in config.xml: " + (*missing)->name + " of its chain failed",
                  kLine);
  }
}

// False when the run ends here, with `ended` its return value.
bool CInstallHelper::ExtractCabinet(CabFileInfo& info, int& ended) {
  Report([&](RunProgress& watcher) {
    watcher.CabinetStarted({info.name, info.disk, info.fileCount, info.fileBytes});
  });
  dialog_.PumpDialog();
  const int prompt = PromptForDisk(info);
  dialog_.PumpDialog();
  if (prompt != 0) {
    EndAtDiscPrompt();
    ReportCabinetEnd(info, run_.ResultText());
    ended = -3;
    return false;
  }
  const std::string path = NormalizePath(run_.SourceDir() + kPathSeparator + info.name);
  log_.WriteLog("CInstallHelper::Install CAB=" + path + "<_", 0);
  LastError::Clear();
  installer_.SetCurrentCab(nullptr);
  installer_.ClearExtractedMdbFiles();
  bool extracted = false;
  try {
    extracted = IterateCabinetForInstall(path);
  } catch (...) {
    RecordFlushedCabinets();
    throw;
  }
  // The cabinet before was flushed meanwhile; it is recorded whatever this one's end.
  RecordFlushedCabinets(RecordWhen::kDue);
  if (dialog_.Aborting()) {
    run_.SetResultText("3;abort");
    log_.WriteLog("ABORT", kLine);
    ReportCabinetEnd(info, run_.ResultText());
    ended = -3;
    return false;
  }
  if (!extracted) {
    log_.WriteLog("ERROR", kLine);
    log_.RaiseLastError();
  }
  run_.SetCabinetResult("0;ok");
  log_.WriteLog("OK", kLine);
  FlushCabinet(info);
  // A database is imported from the cabinet's files before the next cabinet may
  // replace them; a chain cabinet joins its chain's record only once flushed.
  if (IsServerData() || (info.flags & CAB_CHAIN) != 0) RecordFlushedCabinets();
  ReportCabinetEnd(info, "0;ok");
  return true;
}

FileCounts CInstallHelper::Counts() const {
  return {installer_.FilesDone(), survey_.FilesToInstall(), installer_.BytesDone(),
          survey_.BytesToInstall()};
}

ProgressInfo CInstallHelper::ProgressNow() const {
  return {installer_.CurrentTarget(), survey_.FilesToInstall(), installer_.FilesDone(), false,
          survey_.BytesToInstall(),   installer_.BytesDone()};
}

void CInstallHelper::ReportCabinetEnd(const CabFileInfo& info, const std::string& result) {
  Report([&](RunProgress& watcher) { watcher.CabinetEnded(info.name, result, Counts()); });
}

void CInstallHelper::FinishRun() {
  if (!run_.RebootNeeded()) {
    log_.WriteLog("NO REBOOT IS NEEDED", kLine);
    return;
  }
  log_.WriteLog("NEED REBOOT", kLine);
  // The restart itself waits until the caller's result is written and the log closed.
  run_.SetRestartAccepted(!dialog_.Silent() && ui().PromptRestart());
}

}  // namespace tavo
