#pragma once
// What a run of a data medium would do, worked out by the run's own steps (the
// version check, the cabinet map, the selection, the chain decisions, the disc
// lookup and the space estimate) without doing any of it: no stage command runs,
// nothing is extracted, nothing is asked, and the product directory, the settings
// store and the medium stay as they are.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cab_file_info.h"

namespace tavo {

class CInstallHelper;

// Why a cabinet of the medium is left out.
enum class LeftOutReason {
  kNoName,
  kMediumNotSelected,
  kBrandNotSelected,
  kLanguageNotInstalled,
  kRefusedByControlFile,
  kOtherChainVariant,
  kNotNewer,
  kChainDiscarded,   // the version chain does not need it
  kChainInfoFaulty,  // its chain information is missing or contradictory
};

struct PlannedCabinet {
  std::string name;
  std::string version;
  int32_t disk = 1;
  // Where the run finds it without asking; empty when that disc is missing.
  std::string directory;
  int32_t fileCount = 0;
  int64_t requiredBytes = 0;
  uint16_t flags = 0;
  int32_t startVersion = -1;  // chain cabinets only
  int32_t endVersion = -1;
  std::string endDate;
  LeftOutReason reason = LeftOutReason::kNoName;  // left-out cabinets only
};

struct RunPlan {
  std::string medium;
  std::string productDir;
  std::string dataVersion;
  std::string controlFile;                  // empty without one
  std::string cabinetList;                  // empty when the cabinets come from a directory search
  std::vector<PlannedCabinet> extract;      // in the run's order
  std::vector<PlannedCabinet> leftOut;      // passed over by the selection, then by the chain
  std::vector<std::string> chainSummaries;  // as the run logs them
  int32_t filesToInstall = 0;
  int64_t requiredBytes = 0;
  std::optional<uint64_t> freeBytes;      // nullopt when the system cannot tell
  bool enoughSpace = true;                // the run's disk check would pass
  std::vector<std::string> stagesNotRun;  // stages of the control file that hold commands
};

// The stage (as named in `RunPlan::stagesNotRun`) runs before the extraction, so that
// its commands can change what a run extracts.
bool RunsBeforeExtraction(const std::string& stage);

struct PlanResult {
  std::optional<RunPlan> plan;
  std::string error;     // why there is no plan
  bool refused = false;  // the run would refuse this machine or medium
};

struct SurveyOutcome {
  std::string error;     // why the survey was not reached; empty when it was
  bool refused = false;  // the run would refuse this machine or medium
};

// The run's steps up to the survey of the cabinets, on `helper` as for a plan (see
// BuildRunPlan), then `surveyed`, which looks at the helper's findings. An exception
// from either ends the survey with its text.
SurveyOutcome SurveyAsForPlan(CInstallHelper& helper, const std::string& medium,
                              const std::function<void()>& surveyed);

// The plan of a run of `medium` (an absolute directory) by `helper`, a fresh
// engine object that must not be used for a run afterwards. Makes the medium the
// current directory, as a run does.
PlanResult BuildRunPlan(CInstallHelper& helper, const std::string& medium);

// "brand not selected", ... for reading; "brand-not-selected", ... for programs.
const char* LeftOutText(LeftOutReason reason);
const char* LeftOutCode(LeftOutReason reason);
// The broad kind: "not-selected", "not-newer" or "discarded-by-chain".
const char* LeftOutKind(LeftOutReason reason);

}  // namespace tavo
