/*
 * Renders a RunPlan two ways, as readable text and as JSON, and runs the --plan command that
 * produces it. RunPlanCommand resolves the medium through CommandMedium, builds the plan with a
 * CInstallHelper on a headless front end, and prints exactly one format to standard output. The
 * two formatters share helpers: MissingDiscs derives the missing discs from extracted cabinets
 * that have no directory, and the chain helpers add data only for cabinets carrying CAB_CHAIN.
 */
#include "app/plan_report.h"

#include <cstdio>
#include <memory>
#include <set>

#include "app/command_line.h"
#include "app/setup_app.h"
#include "common/json_text.h"
#include "engine/data_medium.h"
#include "engine/install_helper.h"
#include "platform/text.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

// Exit statuses of RunPlanCommand: 8 for a plan that could not be built, 9 when the run itself
// would refuse.
constexpr int kPlanFailed = 8;
constexpr int kPlanRefused = 9;
constexpr int64_t kMebibyte = 1048576;

std::string Bytes(int64_t bytes) {
  // Integer division truncates, so 1572864 gives "1572864 bytes (1 MB)".
  return std::to_string(bytes) + " bytes (" + std::to_string(bytes / kMebibyte) + " MB)";
}

std::set<int32_t> MissingDiscs(const RunPlan& plan) {
  // The set removes duplicates and sorts: three cabinets of disc 2 without a directory yield a
  // single entry for disc 2.
  std::set<int32_t> discs;
  for (const PlannedCabinet& cabinet : plan.extract) {
    if (cabinet.directory.empty()) discs.insert(cabinet.disk);
  }
  return discs;
}

bool IsChainCabinet(const PlannedCabinet& cabinet) { return (cabinet.flags & CAB_CHAIN) != 0; }

// Chain cabinets carry the versions they bring.
std::string ChainVersions(const PlannedCabinet& cabinet) {
  if (!IsChainCabinet(cabinet)) return {};
  // Non-chain cabinets give an empty string, so callers can append the result unconditionally.
  return FormatPrintf(" (%d - %d)", cabinet.startVersion, cabinet.endVersion);
}

// The chain summary's lines without their line ends, indented.
std::string IndentedLines(const std::string& text) {
  std::string out;
  // Splitting on both '\r' and '\n' and dropping empty pieces keeps CRLF text from producing blank
  // lines.
  for (const std::string& line : SplitNonEmpty(text, "\r\n")) out += "  " + line + "\n";
  return out;
}

std::string JsonChain(const PlannedCabinet& cabinet) {
  if (!IsChainCabinet(cabinet)) return "null";
  return FormatPrintf("{\"startVersion\": %d, \"endVersion\": %d, \"endDate\": ",
                      cabinet.startVersion, cabinet.endVersion) +
         JsonString(cabinet.endDate) + "}";
}

// The fields every cabinet has, without braces.
std::string JsonCabinetFields(const PlannedCabinet& cabinet) {
  // Shared by the extract and leftOut entries so both arrays carry the same fields, with "chain"
  // set to null for non-chain cabinets.
  return "\"name\": " + JsonString(cabinet.name) + ", \"version\": " + JsonString(cabinet.version) +
         ", \"disc\": " + std::to_string(cabinet.disk) +
         ", \"files\": " + std::to_string(cabinet.fileCount) +
         ", \"requiredBytes\": " + std::to_string(cabinet.requiredBytes) +
         ", \"chain\": " + JsonChain(cabinet);
}

}  // namespace

std::string FormatPlanText(const RunPlan& plan) {
  std::string out = "Plan of a run of the data medium " + plan.medium + "\n";
  out += "  product directory  " + plan.productDir + "\n";
  out += "  data version       " + plan.dataVersion + "\n";
  out += "  control file       " + (plan.controlFile.empty() ? "none" : plan.controlFile) + "\n";
  out += "  cabinet list       " +
         (plan.cabinetList.empty() ? "none: the cabinets in the medium's directory"
                                   : plan.cabinetList) +
         "\n\n";

  if (plan.extract.empty()) {
    out += "Cabinets the run would extract: none\n";
  } else {
    out += "Cabinets the run would extract, in this order:\n";
    // The header's column widths match the row format below, so headings line up with the values.
    out += FormatPrintf("  %3s  %-30s %4s %7s %14s  %s\n", "#", "cabinet", "disc", "files", "bytes",
                        "found in");
    int order = 0;
    for (const PlannedCabinet& cabinet : plan.extract) {
      const std::string where = cabinet.directory.empty()
                                    ? "disc " + std::to_string(cabinet.disk) + " missing"
                                    : cabinet.directory;
      // Rows are numbered from 1 in plan order; requiredBytes is cast because %lld needs exactly
      // long long.
      out += FormatPrintf("  %3d  %-30s %4d %7d %14lld  %s%s\n", ++order, cabinet.name.c_str(),
                          cabinet.disk, cabinet.fileCount,
                          static_cast<long long>(cabinet.requiredBytes), where.c_str(),
                          ChainVersions(cabinet).c_str());
    }
  }
  // After the table, one line per missing disc, in ascending order.
  for (const int32_t disc : MissingDiscs(plan)) {
    out += FormatPrintf(
        "Disc %d is missing: a silent run would end with \"2;user abort\" at its first cabinet; "
        "a run with a user asks for the disc.\n",
        disc);
  }

  out += "\n";
  if (plan.leftOut.empty()) {
    out += "Cabinets left out: none\n";
  } else {
    out += "Cabinets left out:\n";
    for (const PlannedCabinet& cabinet : plan.leftOut) {
      out += FormatPrintf("  %-30s disc %d  %s%s\n", cabinet.name.c_str(), cabinet.disk,
                          LeftOutText(cabinet.reason), ChainVersions(cabinet).c_str());
    }
  }

  for (const std::string& summary : plan.chainSummaries) {
    out += "\nVersion chain:\n" + IndentedLines(summary);
  }

  out += "\nSpace needed " + Bytes(plan.requiredBytes) + " for " +
         std::to_string(plan.filesToInstall) + " files; free ";
  // The optional free space is printed only when known; otherwise the text is "unknown".
  out += plan.freeBytes ? Bytes(static_cast<int64_t>(*plan.freeBytes)) : std::string("unknown");
  // Three cases: nothing required means there is nothing to check, unknown free space means the
  // run skips the check, and otherwise enoughSpace decides.
  if (plan.requiredBytes <= 0) {
    out += ": nothing to check.\n";
  } else if (!plan.freeBytes) {
    out += ": a run skips the check.\n";
  } else {
    out += plan.enoughSpace ? ": enough.\n"
                            : ": too little, a run would end with \"1;diskspace low\".\n";
  }
  if (!plan.stagesNotRun.empty()) {
    out += "Not run by a plan: the control file's commands of the stages " +
           JoinWith(plan.stagesNotRun, ", ") + ".";
    std::vector<std::string> before;
    for (const std::string& stage : plan.stagesNotRun) {
      // Only stages that run before extraction get the extra warning, since only their commands
      // can change what gets extracted.
      if (RunsBeforeExtraction(stage)) before.push_back(stage);
    }
    if (!before.empty()) {
      out += " Those of " + JoinWith(before, ", ") + " run before the extraction and may change " +
             "what a run extracts.";
    }
    out += "\n";
  }
  return out;
}

std::string FormatPlanJson(const RunPlan& plan) {
  std::string out = "{\n";
  out += "  \"medium\": " + JsonString(plan.medium) + ",\n";
  out += "  \"productDir\": " + JsonString(plan.productDir) + ",\n";
  out += "  \"dataVersion\": " + JsonString(plan.dataVersion) + ",\n";
  out += "  \"controlFile\": " + JsonStringOrNull(plan.controlFile) + ",\n";
  out += "  \"cabinetList\": " + JsonStringOrNull(plan.cabinetList) + ",\n";
  // Captured by reference so that each entry's "order" counts 1, 2, … in array order; JsonArray
  // calls the lambda once per item, in sequence.
  int order = 0;
  out += "  \"extract\": " +
         JsonArray(
             plan.extract,
             [&](const PlannedCabinet& cabinet) {
               return "{\"order\": " + std::to_string(++order) + ", " + JsonCabinetFields(cabinet) +
                      ", \"directory\": " + JsonStringOrNull(cabinet.directory) +
                      ", \"discMissing\": " + (cabinet.directory.empty() ? "true" : "false") + "}";
             }) +
         ",\n";
  out += "  \"leftOut\": " +
         JsonArray(plan.leftOut,
                   [](const PlannedCabinet& cabinet) {
                     return "{" + JsonCabinetFields(cabinet) +
                            ", \"kind\": " + JsonString(LeftOutKind(cabinet.reason)) +
                            ", \"reason\": " + JsonString(LeftOutCode(cabinet.reason)) +
                            ", \"text\": " + JsonString(LeftOutText(cabinet.reason)) + "}";
                   }) +
         ",\n";
  const std::set<int32_t> missing = MissingDiscs(plan);
  // The set is copied into a vector because JsonArray takes only vectors; the numbers stay
  // ascending.
  out += "  \"missingDiscs\": " +
         JsonArray(std::vector<int32_t>(missing.begin(), missing.end()),
                   [](int32_t disc) { return std::to_string(disc); }) +
         ",\n";
  out += "  \"chainSummaries\": " +
         JsonArray(plan.chainSummaries, [](const std::string& text) { return JsonString(text); }) +
         ",\n";
  out += "  \"filesToInstall\": " + std::to_string(plan.filesToInstall) + ",\n";
  out += "  \"requiredBytes\": " + std::to_string(plan.requiredBytes) + ",\n";
  // Unknown free space is written as JSON null rather than a number.
  out += "  \"freeBytes\": " + (plan.freeBytes ? std::to_string(*plan.freeBytes) : "null") + ",\n";
  out += std::string("  \"enoughSpace\": ") + (plan.enoughSpace ? "true" : "false") + ",\n";
  // The last member takes no trailing comma, keeping the object valid JSON.
  out += "  \"stagesNotRun\": " +
         JsonArray(plan.stagesNotRun, [](const std::string& stage) { return JsonString(stage); }) +
         "\n";
  return out + "}\n";
}

std::string CommandMedium(const CAppCommandLineInfo& commandLine, const FileSystem& fs,
                          const char* option, std::string& problem) {
  // "/name" that is no flag of ours and does not exist is a medium that is missing.
  const std::string& given =
      commandLine.fileName.empty() ? commandLine.unknownSlashFlag : commandLine.fileName;
  if (given.empty()) {
    problem = std::string(option) + " needs the data medium's directory";
    return {};
  }
  const std::string medium = AbsoluteSourceDir(fs, given);
  // When no absolute directory can be formed, the problem is checked against the text as given, so
  // the message names what the user typed.
  problem = MediumProblem(fs, medium.empty() ? given : medium);
  return problem.empty() ? medium : std::string();
}

int RunPlanCommand(const CAppCommandLineInfo& commandLine, const Platform& platform) {
  std::string problem;
  const std::string medium = CommandMedium(commandLine, platform.fs, "--plan", problem);
  if (medium.empty()) {
    std::fprintf(stderr, "tavo-datasetup: %s\n", problem.c_str());
    return kPlanFailed;
  }
  // A headless front end lets the plan be built without asking anyone anything.
  const std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
  PlanResult result;
  {
    CInstallHelper helper(platform, quiet->Ui());
    // A /V value is handed to the helper before the plan is built, so the plan uses it.
    if (!commandLine.versionText.empty()) helper.Run().SetVersionText(commandLine.versionText);
    // The block ends the helper's lifetime before anything is printed.
    result = BuildRunPlan(helper, medium);
  }
  if (!result.plan) {
    std::fprintf(stderr, "tavo-datasetup: no plan: %s\n", result.error.c_str());
    // The plan's refused flag selects status 9; every other failure gives 8.
    return result.refused ? kPlanRefused : kPlanFailed;
  }
  const std::string text =
      commandLine.jsonOutput ? FormatPlanJson(*result.plan) : FormatPlanText(*result.plan);
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace tavo
