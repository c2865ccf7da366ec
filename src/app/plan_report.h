#pragma once
// `tavo-datasetup --plan [--json] <medium>`: the plan of a run, for reading or as
// JSON for programs.
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "engine/run_plan.h"
#include "platform/platform.h"

namespace tavo {

class CAppCommandLineInfo;

// The items as a JSON array, one a line, indented as a member of the top object.
template <typename T, typename F>
std::string JsonArray(const std::vector<T>& items, F&& item) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + item(items[i]);
  }
  return out + "\n  ]";
}

std::string FormatPlanText(const RunPlan& plan);
std::string FormatPlanJson(const RunPlan& plan);

// The data medium a --plan or --verify (`option`) names, absolute; empty, with
// `problem` saying why, when there is none.
std::string CommandMedium(const CAppCommandLineInfo& commandLine, const FileSystem& fs,
                          const char* option, std::string& problem);

// Writes the plan to standard output and answers 0; on failure writes the reason
// to standard error and answers 9 when a run would refuse, else 8.
int RunPlanCommand(const CAppCommandLineInfo& commandLine, const Platform& platform);

}  // namespace tavo
