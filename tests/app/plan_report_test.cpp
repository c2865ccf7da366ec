/*
 * Checks the two renderings of a RunPlan. FormatPlanJson must match one exact document, and
 * FormatPlanText must contain the given lines. SmallPlan builds the shared input; the other tests
 * start from an empty plan and set only the space fields or the stages that a plan does not run.
 */
#include "app/plan_report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavo {
namespace {

// Two cabinets to extract, the second on a missing disc and a chain update, and one
// left out whose name and version need escaping in JSON.
RunPlan SmallPlan() {
  RunPlan plan;
  plan.medium = "/m/CD1";
  plan.productDir = "/p/";
  plan.dataVersion = "35";
  plan.controlFile = "/m/CD1/control.xml";
  // No disk is set, so this cabinet shows as disc 1 in both outputs; because it has a directory,
  // it is not missing.
  PlannedCabinet first;
  first.name = "KDS.CAB";
  first.version = "2010-06-15";
  first.directory = "/m/CD1";
  first.fileCount = 2;
  first.requiredBytes = 3145728;
  // Disc 2 with no directory is the missing disc, listed under missingDiscs and in the text's disc
  // line.
  PlannedCabinet second;
  second.name = "HS2._.DE#EH0013.CAB";
  second.version = "2010-07-01";
  second.disk = 2;
  second.fileCount = 1;
  // A negative size is printed as given.
  second.requiredBytes = -5;
  // The chain flag adds the chain object in JSON; in the text it appears as "(13 - 13)".
  second.flags = CAB_CHAIN | CAB_NAMED_VERSION;
  second.startVersion = 13;
  second.endVersion = 13;
  second.endDate = "2010-07-01";
  plan.extract = {first, second};
  PlannedCabinet odd;
  // In JSON the quote and backslash come out as \" and \\; the text form prints them unescaped.
  odd.name = "A\"B\\C.CAB";
  odd.version = "v\t1\x01";
  odd.reason = LeftOutReason::kNotNewer;
  plan.leftOut = {odd};
  // JSON keeps the CR LF pairs escaped; the text form drops the CRs and indents each line by two
  // spaces.
  plan.chainSummaries = {"------------\r\nneed       : x\r\n------------\r\n"};
  plan.filesToInstall = 3;
  // The sum of both extracted sizes: 3145728 + (-5) = 3145723.
  plan.requiredBytes = 3145723;
  // One byte short of what is needed, so the text says a run would end with "1;diskspace low".
  plan.freeBytes = 3145722;
  plan.enoughSpace = false;
  plan.stagesNotRun = {"preinstall", "postinstall"};
  return plan;
}

TEST(PlanReportTest, JsonHasTheDocumentedShapeWithEveryTextEscaped) {
  // cabinetList was never set and prints as null.
  EXPECT_EQ(FormatPlanJson(SmallPlan()), R"({
  "medium": "/m/CD1",
  "productDir": "/p/",
  "dataVersion": "35",
  "controlFile": "/m/CD1/control.xml",
  "cabinetList": null,
  "extract": [
    {"order": 1, "name": "KDS.CAB", "version": "2010-06-15", "disc": 1, "files": 2, "requiredBytes": 3145728, "chain": null, "directory": "/m/CD1", "discMissing": false},
    {"order": 2, "name": "HS2._.DE#EH0013.CAB", "version": "2010-07-01", "disc": 2, "files": 1, "requiredBytes": -5, "chain": {"startVersion": 13, "endVersion": 13, "endDate": "2010-07-01"}, "directory": null, "discMissing": true}
  ],
  "leftOut": [
    {"name": "A\"B\\C.CAB", "version": "v\t1\u0001", "disc": 1, "files": 0, "requiredBytes": 0, "chain": null, "kind": "not-newer", "reason": "not-newer", "text": "not newer than the installed version"}
  ],
  "missingDiscs": [
    2
  ],
  "chainSummaries": [
    "------------\r\nneed       : x\r\n------------\r\n"
  ],
  "filesToInstall": 3,
  "requiredBytes": 3145723,
  "freeBytes": 3145722,
  "enoughSpace": false,
  "stagesNotRun": [
    "preinstall",
    "postinstall"
  ]
}
)");
}

TEST(PlanReportTest, TextNamesOrderDiscsReasonsAndSpace) {
  const std::string text = FormatPlanText(SmallPlan());
  // Megabytes are rounded down: 3145723 bytes is 5 bytes under 3 MB and shows as 2 MB.
  for (const std::string& line : {
           std::string("  cabinet list       none: the cabinets in the medium's directory\n"),
           std::string(
               "    1  KDS.CAB                           1       2        3145728  /m/CD1\n"),
           std::string("    2  HS2._.DE#EH0013.CAB               2       1             -5  disc 2 "
                       "missing (13 - 13)\n"),
           std::string("Disc 2 is missing: a silent run would end with \"2;user abort\""),
           std::string("  A\"B\\C.CAB                      disc 1  not newer than the installed "
                       "version\n"),
           std::string("Version chain:\n  ------------\n  need       : x\n  ------------\n"),
           std::string("Space needed 3145723 bytes (2 MB) for 3 files; free 3145722 bytes (2 "
                       "MB): too little, a run would end with \"1;diskspace low\".\n"),
           std::string("Not run by a plan: the control file's commands of the stages "
                       "preinstall, postinstall. Those of preinstall run before the extraction "
                       "and may change what a run extracts.\n"),
       }) {
    // Each line is searched for anywhere in the report, so the order of the lines is not checked.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  }
}

struct SpaceCase {
  int64_t required;
  std::optional<uint64_t> free;
  bool enough;
  const char* verdict;
};

TEST(PlanReportTest, TheSpaceLineSaysWhatTheRunsCheckWouldDo) {
  // Zero required bytes needs no check, unknown free space makes a run skip it, and 10 free bytes
  // round down to 0 MB.
  const SpaceCase cases[] = {
      {0, 10, true, ": nothing to check.\n"},
      {5, std::nullopt, true, "free unknown: a run skips the check.\n"},
      {5, 10, true, "free 10 bytes (0 MB): enough.\n"},
  };
  for (const SpaceCase& c : cases) {
    RunPlan plan;
    plan.requiredBytes = c.required;
    plan.freeBytes = c.free;
    plan.enoughSpace = c.enough;
    const std::string text = FormatPlanText(plan);
    EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
    // An empty plan still prints both cabinet headings, with "none".
    EXPECT_NE(text.find("Cabinets the run would extract: none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Cabinets left out: none\n"), std::string::npos) << text;
  }
}

// Stages after the extraction are not run either, but cannot change what it extracts.
TEST(PlanReportTest, OnlyStagesBeforeTheExtractionAreSaidToChangeIt) {
  // preinstall and preextract get the added sentence; postextract and postinstall do not.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"postextract", "postinstall"},
       "Not run by a plan: the control file's commands of the stages postextract, "
       "postinstall.\n"},
      {{"preextract", "postextract"},
       "stages preextract, postextract. Those of preextract run before the extraction and may "
       "change what a run extracts.\n"},
  };
  for (const auto& [stages, line] : cases) {
    RunPlan plan;
    plan.stagesNotRun = stages;
    const std::string text = FormatPlanText(plan);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavo
