/*
 * Formats and runs --verify. RunVerifyCommand resolves the medium, checks the installation through
 * a headless install helper, prints a text or JSON report, and returns CheckExitStatus. Both
 * formats are built from the same InstallationCheck, and Count folds each cabinet's state and
 * findings into the Totals that both print. The text form lists each cabinet's problem paths, then
 * a one-line summary for that cabinet, then the totals. The JSON form adds the medium, product
 * directory, data version, error and exit status.
 */
#include "app/verify_report.h"

#include <cstdio>
#include <memory>

#include "app/command_line.h"
#include "app/plan_report.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

// Tallies across all cabinets. Cabinets that cannot be verified here add nothing but their own
// count; unreadable cabinets still add their files and findings.
struct Totals {
  int32_t checked = 0;
  int32_t notVerifiable = 0;
  int32_t unreadable = 0;
  int32_t files = 0;
  int32_t missing = 0;
  int32_t changed = 0;
  int32_t notAFile = 0;
  // Only findings count as problems; unreadable cabinets are not among them.
  int32_t Problems() const { return missing + changed + notAFile; }
};

Totals Count(const InstallationCheck& check) {
  Totals totals;
  for (const CabinetCheck& cabinet : check.cabinets) {
    if (cabinet.state == CabinetState::kNotVerifiableHere) {
      ++totals.notVerifiable;
      continue;
    }
    // Any state other than the two named ones counts as checked.
    ++(cabinet.state == CabinetState::kUnreadable ? totals.unreadable : totals.checked);
    totals.files += cabinet.filesChecked;
    for (const FileFinding& finding : cabinet.problems) {
      // A finding that is neither missing nor changed counts as not a file.
      ++(finding.problem == FileProblem::kMissing   ? totals.missing
         : finding.problem == FileProblem::kChanged ? totals.changed
                                                    : totals.notAFile);
    }
  }
  return totals;
}

// A cabinet by its file name; a record no cabinet answers by the record's name.
const std::string& NameOf(const CabinetCheck& cabinet) {
  // Returns a reference into `cabinet`, so it is valid only as long as that cabinet is.
  return cabinet.info.name.empty() ? cabinet.record : cabinet.info.name;
}

std::string FullPath(const InstallationCheck& check, const FileFinding& finding) {
  return JoinPath(check.productDir, finding.path);
}

// Gives 1 → "1 file" and 0 → "0 files".
std::string Files(int32_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

std::string CabinetSummary(const CabinetCheck& cabinet) {
  switch (cabinet.state) {
    case CabinetState::kNotVerifiableHere:
      return "not verifiable here: " + cabinet.reason;
    case CabinetState::kUnreadable:
      return "unreadable: " + cabinet.reason;
    case CabinetState::kChecked:
      break;
  }
  // Two findings, 10 files checked and 1 replaced give "2 problems, 10 files checked, 1 file
  // written again by another cabinet".
  std::string text = cabinet.problems.empty()
                         ? std::string("intact")
                         : std::to_string(cabinet.problems.size()) +
                               (cabinet.problems.size() == 1 ? " problem" : " problems");
  text += ", " + Files(cabinet.filesChecked) + " checked";
  if (cabinet.filesReplaced > 0) {
    text += ", " + Files(cabinet.filesReplaced) + " written again by another cabinet";
  }
  return text;
}

const char* StateCode(CabinetState state) {
  switch (state) {
    case CabinetState::kChecked:
      return "checked";
    case CabinetState::kNotVerifiableHere:
      return "not-verifiable-here";
    case CabinetState::kUnreadable:
      return "unreadable";
  }
  // Reached only for a value outside the three named states.
  return "unreadable";
}

const char* ProblemCode(FileProblem problem) {
  // Only kNotAFile gets a code of its own; every other problem uses its text as its code.
  return problem == FileProblem::kNotAFile ? "not-a-file" : FileProblemText(problem);
}

std::string JsonCabinet(const InstallationCheck& check, const CabinetCheck& cabinet) {
  std::string problems = "[";
  for (const FileFinding& finding : cabinet.problems) {
    // The size is above 1 once anything follows "[", so each element after the first is preceded
    // by a comma.
    if (problems.size() > 1) problems += ", ";
    problems += std::string("{\"problem\": \"") + ProblemCode(finding.problem) +
                "\", \"path\": " + JsonString(FullPath(check, finding)) + "}";
  }
  problems += "]";
  // disc is null exactly when no cabinet answered the record, the same case in which NameOf falls
  // back to the record's name.
  return "{\"name\": " + JsonString(NameOf(cabinet)) +
         ", \"record\": " + JsonString(cabinet.record) +
         ", \"disc\": " + (cabinet.info.name.empty() ? "null" : std::to_string(cabinet.info.disk)) +
         ", \"path\": " + JsonStringOrNull(cabinet.path) + ", \"state\": \"" +
         StateCode(cabinet.state) + "\", \"reason\": " + JsonStringOrNull(cabinet.reason) +
         ", \"filesChecked\": " + std::to_string(cabinet.filesChecked) +
         ", \"filesReplaced\": " + std::to_string(cabinet.filesReplaced) +
         ", \"problems\": " + problems + "}";
}

}  // namespace

std::string FormatCheckText(const InstallationCheck& check) {
  std::string out;
  for (const CabinetCheck& cabinet : check.cabinets) {
    for (const FileFinding& finding : cabinet.problems) {
      out += std::string(FileProblemText(finding.problem)) + " " + FullPath(check, finding) + "\n";
    }
    out += "cabinet " + NameOf(cabinet) + ": " + CabinetSummary(cabinet) + "\n";
  }
  const Totals totals = Count(check);
  out += FormatPrintf(
      "total: %d cabinets checked, %d not verifiable here, %d unreadable; %s checked; %d "
      "problems: %d missing, %d changed, %d not a file\n",
      totals.checked, totals.notVerifiable, totals.unreadable, Files(totals.files).c_str(),
      totals.Problems(), totals.missing, totals.changed, totals.notAFile);
  return out;
}

std::string FormatCheckJson(const InstallationCheck& check) {
  const Totals totals = Count(check);
  std::string out = "{\n";
  out += "  \"medium\": " + JsonString(check.medium) + ",\n";
  out += "  \"productDir\": " + JsonStringOrNull(check.productDir) + ",\n";
  out += "  \"dataVersion\": " + JsonStringOrNull(check.dataVersion) + ",\n";
  out += "  \"error\": " + JsonStringOrNull(check.error) + ",\n";
  out += "  \"cabinets\": " +
         JsonArray(check.cabinets,
                   [&](const CabinetCheck& cabinet) { return JsonCabinet(check, cabinet); }) +
         ",\n";
  out += FormatPrintf(
      "  \"totals\": {\"cabinetsChecked\": %d, \"notVerifiableHere\": %d, \"unreadable\": %d, "
      "\"filesChecked\": %d, \"problems\": %d, \"missing\": %d, \"changed\": %d, "
      "\"notAFile\": %d},\n",
      totals.checked, totals.notVerifiable, totals.unreadable, totals.files, totals.Problems(),
      totals.missing, totals.changed, totals.notAFile);
  // Carries the same value RunVerifyCommand returns as the process exit status.
  out += "  \"exitStatus\": " + std::to_string(CheckExitStatus(check)) + "\n";
  return out + "}\n";
}

int RunVerifyCommand(const CAppCommandLineInfo& commandLine, const Platform& platform) {
  std::string problem;
  const std::string medium = CommandMedium(commandLine, platform.fs, "--verify", problem);
  InstallationCheck check;
  // Without a medium no check runs: the JSON keeps the medium as typed and the problem as its
  // error.
  if (medium.empty()) {
    check.medium = commandLine.fileName;
    check.error = problem;
  } else {
    const std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
    CInstallHelper helper(platform, quiet->Ui());
    // The check's data version is overridden only when /V gave one.
    if (!commandLine.versionText.empty()) helper.Run().SetVersionText(commandLine.versionText);
    check = CheckInstallation(helper, medium);
  }
  if (!check.error.empty()) {
    // The error goes to standard error in both formats, so standard output holds only the report.
    std::fprintf(stderr, "tavo-datasetup: nothing verified: %s\n", check.error.c_str());
  }
  // Programs get the document in every case; a reader gets no totals of nothing.
  if (commandLine.jsonOutput) {
    std::fputs(FormatCheckJson(check).c_str(), stdout);
  } else if (check.error.empty()) {
    std::fputs(FormatCheckText(check).c_str(), stdout);
  }
  // Computed from the check even when it has an error.
  return CheckExitStatus(check);
}

}  // namespace tavo
