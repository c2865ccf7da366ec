/*
 * Works out a run plan by driving the install helper through a real run's opening steps and then
 * reading what its survey found. BuildRunPlan hands SurveyAsForPlan a callback that calls PlanOf.
 * SurveyAsForPlan checks the installation, points the helper's settings and log at a private
 * scratch directory, silences its dialogs and enters the medium. Inside a ControlFileScope, Survey
 * then opens the run and surveys the cabinets before the callback runs. PlanOf copies the helper's
 * findings into a RunPlan, with ListCabinets sorting cabinets into those to extract and those left
 * out, and the reason table gives each LeftOutReason its words.
 */
#include "engine/run_plan.h"

#include "common/private_temp_file.h"
#include "control/control_xml.h"
#include "engine/cabinet_extraction.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

// XPath queries for the four stages of the control file, in run order; StagesWithCommands strips
// the leading "/root/" and the trailing "//" to get the stage name.
constexpr const char* kStages[] = {"/root/preinstall//", "/root/preextract//",
                                   "/root/postextract//", "/root/postinstall//"};

// The words for each reason: for programs (code, kind) and for reading.
struct ReasonRow {
  LeftOutReason reason;
  const char* code;
  const char* kind;
  const char* text;
};

// One row per LeftOutReason, searched linearly by ReasonRowOf; a reason without a row here reads
// as the first row.
constexpr ReasonRow kReasonRows[] = {
    {LeftOutReason::kNoName, "no-name", "not-selected", "not selected: no name"},
    {LeftOutReason::kMediumNotSelected, "medium-not-selected", "not-selected",
     "not selected: a medium the installation does not have"},
    {LeftOutReason::kBrandNotSelected, "brand-not-selected", "not-selected",
     "not selected: a brand the installation does not have"},
    {LeftOutReason::kLanguageNotInstalled, "language-not-installed", "not-selected",
     "not selected: a language that is not installed"},
    {LeftOutReason::kRefusedByControlFile, "refused-by-control-file", "not-selected",
     "not selected: refused by an item of the control file"},
    {LeftOutReason::kOtherChainVariant, "other-chain-variant", "not-selected",
     "not selected: the chain variant this installation does not use"},
    {LeftOutReason::kNotNewer, "not-newer", "not-newer", "not newer than the installed version"},
    {LeftOutReason::kChainDiscarded, "not-needed-by-chain", "discarded-by-chain",
     "discarded by the version chain"},
    {LeftOutReason::kChainInfoFaulty, "chain-information-faulty", "discarded-by-chain",
     "discarded by the version chain: its chain information is faulty"},
};

const ReasonRow& ReasonRowOf(LeftOutReason reason) {
  for (const ReasonRow& row : kReasonRows) {
    if (row.reason == reason) return row;
  }
  return kReasonRows[0];
}

// Copies the descriptive fields of a surveyed cabinet; directory and reason stay at their defaults
// for the callers to fill.
PlannedCabinet Planned(const CabFileInfo& info) {
  PlannedCabinet cabinet;
  cabinet.name = info.name;
  cabinet.version = info.version;
  cabinet.disk = info.disk;
  cabinet.fileCount = info.fileCount;
  cabinet.requiredBytes = info.requiredBytes;
  cabinet.flags = info.flags;
  cabinet.startVersion = info.startVersion;
  cabinet.endVersion = info.endVersion;
  cabinet.endDate = info.endDate;
  return cabinet;
}

LeftOutReason ReasonOf(CabSelection selection) {
  switch (selection) {
    case CabSelection::kMediumNotSelected:
      return LeftOutReason::kMediumNotSelected;
    case CabSelection::kBrandNotSelected:
      return LeftOutReason::kBrandNotSelected;
    case CabSelection::kLanguageNotInstalled:
      return LeftOutReason::kLanguageNotInstalled;
    case CabSelection::kRefusedByControlFile:
      return LeftOutReason::kRefusedByControlFile;
    case CabSelection::kOtherChainVariant:
      return LeftOutReason::kOtherChainVariant;
    case CabSelection::kNotNewer:
      return LeftOutReason::kNotNewer;
    case CabSelection::kNeeded:
    case CabSelection::kNoName:
      break;
  }
  return LeftOutReason::kNoName;
}

// The cabinet list as the map reads it: setup.xml of the current directory, which
// is the medium.
std::string CabinetListOf(FileSystem& fs, const std::string& medium) {
  // Answers the path only when setup.xml loads as XML, so an absent or unreadable list yields an
  // empty string, which RunPlan documents as a directory search.
  const std::string path = JoinPath(medium, "setup.xml");
  XmlDocument document(fs);
  return document.Load(path) ? path : std::string();
}

std::vector<std::string> StagesWithCommands(CControlXml& control) {
  std::vector<std::string> stages;
  if (!control.HasDocument()) return stages;
  for (const char* query : kStages) {
    bool commands = false;
    try {
      // A stage counts when its query selects at least one element; text or other node kinds alone
      // do not count.
      for (const pugi::xpath_node& found : control.Document()->SelectNodes(query)) {
        commands = commands || found.node().type() == pugi::node_element;
      }
    } catch (const XmlError&) {
      // A stage the run cannot select runs nothing either.
    }
    // Example: "/root/preextract//" gives "preextract//" here and "preextract" after the last two
    // characters are dropped.
    const std::string name = std::string(query).substr(6);  // after "/root/"
    if (commands) stages.push_back(name.substr(0, name.size() - 2));
  }
  return stages;
}

// The cabinets in the run's order, each with the directory in which the run would
// find it, following the discs as the run does; then those left out.
void ListCabinets(CInstallHelper& helper, RunPlan& plan) {
  const FileSystem& fs = helper.platform().fs;
  std::string dir = helper.Run().SourceDir();
  // A chain cabinet whose disc is missing ends a run as any cabinet on a missing
  // disc does, so it is listed with them.
  const auto listed = [&](const CabFileInfo& info) {
    // Not discarded, or discarded yet named among the chain cabinets whose disc was not found.
    return (info.flags & CAB_DISCARD) == 0 || helper.Survey().ChainCabinetsNotFound().count(info.name) != 0;
  };
  for (const auto& [disk, info] : helper.Survey().Map()) {
    if (!listed(info)) continue;
    PlannedCabinet cabinet = Planned(info);
    // The search starts from the directory of the last cabinet found, moving on disc by disc; a
    // cabinet not found leaves dir unchanged, so the next search starts from the same place.
    cabinet.directory = FindCabinetDisc(fs, dir, info);
    if (!cabinet.directory.empty()) dir = cabinet.directory;
    plan.extract.push_back(std::move(cabinet));
  }
  // Cabinets the selection passed over come first in leftOut, then those the chain discarded, in
  // the order RunPlan documents.
  for (const auto& [info, selection] : helper.Survey().PassedOverCabinets()) {
    PlannedCabinet cabinet = Planned(info);
    cabinet.reason = ReasonOf(selection);
    plan.leftOut.push_back(std::move(cabinet));
  }
  for (const auto& [disk, info] : helper.Survey().Map()) {
    if (listed(info)) continue;
    PlannedCabinet cabinet = Planned(info);
    // CAB_ERROR was set during the chain decisions for a cabinet whose version information could
    // not be used; other discarded cabinets were dropped by the chain itself.
    cabinet.reason = (info.flags & CAB_ERROR) != 0 ? LeftOutReason::kChainInfoFaulty
                                                   : LeftOutReason::kChainDiscarded;
    plan.leftOut.push_back(std::move(cabinet));
  }
}

// Meaningful only after SurveyCabinets filled the helper's survey, which is why BuildRunPlan calls
// it from the callback.
RunPlan PlanOf(CInstallHelper& helper) {
  RunPlan plan;
  plan.medium = helper.Run().SourceDir();
  plan.productDir = helper.Settings().GetProductDir();
  plan.dataVersion = helper.Control().Xml()->GetControlVersion();
  plan.controlFile = helper.Control().ControlFilePath();
  plan.cabinetList = CabinetListOf(helper.platform().fs, helper.Run().SourceDir());
  ListCabinets(helper, plan);
  plan.chainSummaries = helper.Survey().ChainSummaries();
  plan.filesToInstall = helper.Survey().FilesToInstall();
  plan.requiredBytes = helper.Survey().RequiredBytes();
  plan.freeBytes = helper.FreeProductBytes();
  // The disk check is asked of the helper with the free space just measured, which may be nullopt.
  plan.enoughSpace = helper.HasRoomIn(plan.freeBytes);
  plan.stagesNotRun = StagesWithCommands(*helper.Control().Xml());
  return plan;
}

void Survey(CInstallHelper& helper, ControlFileScope& scope, const std::function<void()>& surveyed,
            SurveyOutcome& outcome) {
  // A nonzero answer means the run would stop before the survey; a result text tells a refusal
  // apart from an installation whose field 1 is empty.
  const int opened = helper.OpenRun(scope);
  if (opened != 0) {
    outcome.refused = !helper.Run().ResultText().empty();
    outcome.error = outcome.refused
                        ? "a run would end with \"" + helper.Run().ResultText() + "\""
                        : "the installation's configuration names no installation (field 1 is "
                          "empty); a run would install nothing";
    return;
  }
  // The callback runs only after a successful open and survey; exceptions from either reach the
  // catch in SurveyAsForPlan.
  helper.SurveyCabinets();
  surveyed();
}

}  // namespace

SurveyOutcome SurveyAsForPlan(CInstallHelper& helper, const std::string& medium,
                              const std::function<void()>& surveyed) {
  SurveyOutcome outcome;
  const Platform& platform = helper.platform();
  // A machine without the server installation is a refusal; a missing product directory is an
  // error but not a refusal.
  if (!helper.Settings().IsServerInstalled()) {
    outcome.refused = true;
    outcome.error = "this machine has no product server installation";
    return outcome;
  }
  if (helper.Settings().GetProductDir().empty()) {
    outcome.error = "the installation names no product directory";
    return outcome;
  }
  // The run's own files (log, statement file, version files) go here and go with it.
  const PrivateTempDir scratch(platform.fs, platform.env, "tavo-plan-");
  if (scratch.path().empty()) {
    outcome.error = "no private temporary directory: " + LastError::Text();
    return outcome;
  }
  // Settings, log, dialogs and source directory are all redirected before the run opens, so the
  // survey's version files and log land in the scratch directory and its dialogs stay silent.
  helper.Settings().SetPlanScratchDir(scratch.path());
  helper.Log().SetLogPath(JoinPath(scratch.path(), "TavoDataLog.log"));
  helper.Dialog().SetSilent(true);
  helper.Run().SetSourceDir(medium);
  // The medium is entered before the control file is opened, as a run does.
  if (!platform.env.ChangeDirectory(medium)) {
    outcome.error = "cannot enter the medium " + medium + ": " + LastError::Text();
    return outcome;
  }
  {
    // The scope spans only the survey and ends before the log is closed.
    ControlFileScope scope(helper);
    try {
      Survey(helper, scope, surveyed, outcome);
    } catch (const std::exception& error) {
      outcome.error = error.what();
      // An exception with an empty text still leaves a non-empty error, so an empty error always
      // means the survey was reached.
      if (outcome.error.empty()) outcome.error = "the survey failed";
    }
  }
  helper.Log().CloseLog();
  return outcome;
}

PlanResult BuildRunPlan(CInstallHelper& helper, const std::string& medium) {
  PlanResult result;
  const SurveyOutcome outcome =
      SurveyAsForPlan(helper, medium, [&] { result.plan = PlanOf(helper); });
  // A plan is kept only with an empty error, so a caller gets either a plan or a reason.
  if (!outcome.error.empty()) result.plan.reset();
  result.error = outcome.error;
  result.refused = outcome.refused;
  return result;
}

// Takes stage names as StagesWithCommands produces them.
bool RunsBeforeExtraction(const std::string& stage) {
  return stage == "preinstall" || stage == "preextract";
}

// Each of these looks its words up in kReasonRows.
const char* LeftOutText(LeftOutReason reason) { return ReasonRowOf(reason).text; }
const char* LeftOutCode(LeftOutReason reason) { return ReasonRowOf(reason).code; }
const char* LeftOutKind(LeftOutReason reason) { return ReasonRowOf(reason).kind; }

}  // namespace tavo
