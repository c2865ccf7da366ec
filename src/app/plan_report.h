#pragma once
// `tavo-datasetup --plan [--json] <medium>`: the plan of a run, for reading or as
// JSON for programs.
#include <string>

#include "engine/run_plan.h"
#include "platform/platform.h"

namespace tavo {

class CAppCommandLineInfo;

std::string FormatPlanText(const RunPlan& plan);
std::string FormatPlanJson(const RunPlan& plan);

// Writes the plan to standard output and answers 0; on failure writes the reason
// to standard error and answers 9 when a run would refuse, else 8.
int RunPlanCommand(const CAppCommandLineInfo& commandLine, const Platform& platform);

}  // namespace tavo
