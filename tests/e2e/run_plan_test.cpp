// tavo-datasetup --plan on the demo installation: the plan against what the next
// silent run really extracts, and proof that making it changed nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;
using Names = std::vector<std::string>;
using test::ExtractedCabinets;
using test::Jq;

// tavo-datasetup with `args` in the demo installation, without display or terminal.
ProgramResult Program(const DemoInstallation& demo, const TempDir& dir,
                      const std::vector<std::string>& args) {
  return test::RunProgram(demo.Environment() + " TAVO_UI= DISPLAY= WAYLAND_DISPLAY=",
                          "tavo-datasetup", args, dir.Sub("program-stderr.txt"));
}

// Everything below the demo's directory, the store's files included: a plan reads a
// copy of the store, so not even SQLite's shared-memory index beside it changes.
std::map<std::string, std::string> Snapshot(const DemoInstallation& demo) {
  return test::TreeSnapshot(demo.Root());
}

// One medium of the table: the plan made before its run, and that run.
struct PlanCase {
  // The medium's name beside the installation.
  const char* medium;
  // A description file of tavo-demo-medium; empty for the built-in demo medium.
  const char* description;
  // The built-in demo medium is installed before this one.
  bool afterDemoRun;
  // A cabinet the plan and the run must take; empty for none in particular.
  const char* taken;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.medium; }

const PlanCase kCases[] = {
    {"medium", "", false, ""},
    // Newer versions and chain updates on top of the demo.
    {"update", TAVO_SOURCE_DIR "/tests/e2e/media/update.xml", true, ""},
    // A chain update on disc 2 known only by its version file.
    {"later_disc", TAVO_SOURCE_DIR "/tests/e2e/media/later_disc_chain.xml", true,
     "HS2._.DE#EH~06.CAB"},
};

class PlanAgainstRunTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanAgainstRunTest, ThePlannedCabinetsAreThoseTheRunExtractsAndThePlanChangesNothing) {
  const PlanCase& c = GetParam();
  TempDir dir;
  DemoInstallation demo(dir);
  ASSERT_TRUE(demo.created());
  if (c.afterDemoRun) {
    const ProgramResult first = demo.Setup();
    ASSERT_EQ(first.status, 0) << first.err;
  }
  if (*c.description != '\0') {
    ASSERT_TRUE(demo.BuildMedium(c.medium, {"--description", c.description}));
  }
  const std::string disc = demo.Disc1(c.medium);

  // Installation, store and media, byte for byte and with their times.
  const auto before = Snapshot(demo);
  const ProgramResult json = Program(demo, dir, {"--plan", "--json", disc});
  ASSERT_EQ(json.status, 0) << json.err;
  const ProgramResult text = Program(demo, dir, {"--plan", disc});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(test::ChangedPaths(before, Snapshot(demo)), Names{});

  const std::string planFile = dir.Write("plan.json", json.out);
  const Names planned = Jq(dir, ".extract[].name", planFile);
  ASSERT_FALSE(planned.empty()) << json.out;
  if (*c.taken != '\0') {
    EXPECT_NE(std::find(planned.begin(), planned.end(), c.taken), planned.end()) << json.out;
  }
  for (const std::string& name : planned) {
    EXPECT_NE(text.out.find(" " + name + " "), std::string::npos) << name << "\n" << text.out;
  }
  EXPECT_EQ(Jq(dir, ".missingDiscs | length", planFile), Names{"0"});

  const size_t logBefore = demo.LogSize();
  const ProgramResult run = demo.Setup(c.medium);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(demo.ResultText(c.medium), "ok: reboot=false");
  EXPECT_EQ(ExtractedCabinets(demo.Log(logBefore)), planned);
}

INSTANTIATE_TEST_SUITE_P(Media, PlanAgainstRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& row) {
                           return std::string(row.param.medium);
                         });

class PlanTest : public ::testing::Test {
 protected:
  ProgramResult Program(const std::vector<std::string>& args) const {
    return tavo::Program(demo_, dir_, args);
  }

  TempDir dir_;
  DemoInstallation demo_{dir_};
};

TEST_F(PlanTest, TheJsonPlanHasItsDocumentedShape) {
  ASSERT_TRUE(demo_.created());
  const ProgramResult json = Program({"--plan", "--json", demo_.Disc1()});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string file = dir_.Write("plan.json", json.out);
  EXPECT_EQ(Jq(dir_, "keys_unsorted | join(\",\")", file),
            Names{"medium,productDir,dataVersion,controlFile,cabinetList,extract,leftOut,"
                  "missingDiscs,chainSummaries,filesToInstall,requiredBytes,freeBytes,"
                  "enoughSpace,stagesNotRun"});
  EXPECT_EQ(Jq(dir_, ".extract[0] | keys_unsorted | join(\",\")", file),
            Names{"order,name,version,disc,files,requiredBytes,chain,directory,discMissing"});
  EXPECT_EQ(Jq(dir_, ".leftOut[0] | keys_unsorted | join(\",\")", file),
            Names{"name,version,disc,files,requiredBytes,chain,kind,reason,text"});
  EXPECT_EQ(Jq(dir_, ".medium, .dataVersion, .cabinetList", file),
            (Names{demo_.Disc1(), "35", demo_.Disc1() + "/setup.xml"}));
  // What the demo leaves out, and why (the demo's own test says why it must).
  const Names leftOut = Jq(dir_, ".leftOut[] | \"\\(.name) \\(.kind) \\(.reason)\"", file);
  for (const char* expected : {"WI.M.DE.CAB not-selected brand-not-selected",
                               "WI.K.FR.CAB not-selected language-not-installed",
                               "FISH._.DE.CAB not-selected medium-not-selected",
                               "SLP._.DE.CAB not-selected refused-by-control-file",
                               "HS2._.DE#GH~01.CAB not-selected other-chain-variant",
                               "HS2._.DE#EH~02.CAB discarded-by-chain not-needed-by-chain",
                               "HS2._.DE#EHDB0013.CAB discarded-by-chain not-needed-by-chain"}) {
    EXPECT_NE(std::find(leftOut.begin(), leftOut.end(), expected), leftOut.end())
        << expected << "\n"
        << json.out;
  }
  // The disc 2 cabinet is found beside disc 1, as a run finds it.
  EXPECT_EQ(Jq(dir_, ".extract[] | select(.disc == 2) | \"\\(.name) \\(.directory)\"", file),
            (Names{"HS2._.DE#EH0013.CAB " + demo_.Medium() + "/CD2",
                   "WI.K.EN.CAB " + demo_.Medium() + "/CD2"}));
  EXPECT_EQ(Jq(dir_, ".stagesNotRun | join(\",\")", file),
            Names{"preinstall,preextract,postextract,postinstall"});
}

TEST_F(PlanTest, AMissingDiscIsListedAndThePlanIsStillMade) {
  ASSERT_TRUE(demo_.created());
  ASSERT_EQ(std::system(("rm -r " + QuoteArgument(demo_.Medium() + "/CD2")).c_str()), 0);
  const ProgramResult text = Program({"--plan", demo_.Disc1()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("disc 2 missing"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Disc 2 is missing: a silent run would end with \"2;user abort\""),
            std::string::npos)
      << text.out;
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string store;  // replaces the demo's settings store when set
  int status;
  const char* error;
};

TEST_F(PlanTest, NoPlanEndsWithAReasonAndItsStatus) {
  ASSERT_TRUE(demo_.created());
  dir_.Write("other/CD1/control.xml", R"(<root><init version="36"/></root>)");
  const std::string otherDisc = dir_.Sub("other/CD1");
  const std::string noStore = dir_.Sub("nowhere/registry.db");
  const FailureCase cases[] = {
      {"no medium named", {"--plan"}, "", 8, "--plan needs the data medium's directory"},
      {"no such medium", {"--plan", dir_.Sub("absent")}, "", 8, "no data medium at "},
      {"another data version",
       {"--plan", otherDisc},
       "",
       9,
       "no plan: a run would end with \"0;false version(35 ? 36)\""},
      {"no settings store",
       {"--plan", demo_.Disc1()},
       noStore,
       9,
       "cannot open the registry store"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result =
        c.store.empty() ? Program(c.args)
                        : test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(c.store),
                                           "tavo-datasetup", c.args, dir_.Sub("stderr-store.txt"));
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  // A plan only reads the settings: it creates no store.
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("nowhere")));
}

TEST_F(PlanTest, TheHelpNamesThePlan) {
  const ProgramResult help = Program({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tavo-datasetup --plan [--json] [/V version] directory"),
            std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace tavo
