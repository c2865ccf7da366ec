// Plans of runs on generated two-disc media, set against what a run then does.
#include "engine/run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "support/forwarding_file_system.h"
#include "support/medium.h"
#include "support/scoped_env.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

using Names = std::vector<std::string>;
using NameReasons = std::vector<std::pair<std::string, LeftOutReason>>;

// Brands A and B, German and English, the HS2 chain and every medium that takes all
// (KDS); cabinets on the discs CD1 and CD2 of the medium.
class RunPlanTest : public test::MediumFixture {
 protected:
  // Only disc 1 exists at first; MakeMedium creates disc 2 when asked to. Configuration field 3 is
  // 35, which matches the init version in control.xml. TEMP points at an empty directory, so a
  // plan's scratch files can be checked for after it.
  RunPlanTest() : disc1(medium + "/CD1"), disc2(medium + "/CD2") {
    install.SetConfiguration("A-1-35-4096-3");
    install.SetString(test::kSetupKey, "InstallType", "1", RegView::k32);
    install.t.fs.CreateDirectories(disc1);
    temp_.Set("TEMP", install.t.dir.Sub("temp"));
    install.t.fs.CreateDirectories(install.t.dir.Sub("temp"));
  }

  // One cabinet of each reason to be left out, a chain of three updates (the last on
  // disc 2) of which one is cut off by a gap, and two cabinets to extract on disc 1.
  void MakeMedium(bool withSecondDisc) {
    // Each cabinet holds one file whose content is its own name, so its size is the name's length.
    // For example, "KDS.A.DE.CAB" is 12 bytes, matching size="12" in setup.xml.
    const std::pair<const char*, const char*> simple[] = {
        {"KDS.A.DE.CAB", "data/a.txt"},        {"KDS.C.DE.CAB", "data/c.txt"},
        {"KDS.A.FR.CAB", "data/fr.txt"},       {"WI.A.DE.CAB", "data/wi.txt"},
        {"KDS.B.DE.CAB", "data/b.txt"},        {"KDS.A.EN.CAB", "data/en.txt"},
        {"HS2._.DE#GH0013.CAB", "data/gh.txt"}};
    // Only the first file of each pair is used as the name of the single file in that cabinet.
    for (const auto& [name, file] : simple) MakeCabinet(name, {{file, name}}, disc1);
    // Update 1 to 12 (end 2010-06). Its 4-byte "1-12" gives the 4 in the required-bytes sums
    // below.
    MakeCabinet("HS2._.DE#EH~01.CAB",
                {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(1, 12, "2010-01", "2010-06")},
                 {"data/chain.txt", "1-12"}},
                disc1);
    // Update 16 to 20 (end 2010-09). With 14 and 15 on no cabinet, it cannot follow version 13, so
    // the chain discards it.
    MakeCabinet("HS2._.DE#EH~02.CAB",
                {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(16, 20, "2010-08", "2010-09")},
                 {"data/chain.txt", "16-20"}},
                disc1);
    // Without disc 2, setup.xml still lists HS2._.DE#EH0013.CAB on disk 2, which makes a missing
    // disc.
    if (withSecondDisc) {
      install.t.fs.CreateDirectories(disc2);
      MakeCabinet("HS2._.DE#EH0013.CAB", {{"data/chain.txt", "13"}}, disc2);
    }
    // The cabinet list a run reads: each cabinet with its disc, version and file sizes.
    // HS2._.DE#EH0013.CAB comes first here but is extracted last.
    install.t.dir.Write("medium/CD1/setup.xml", R"(<setup>
        <cab name="HS2._.DE#EH0013.CAB" disk="2" version="2010-07-01"><f name="data\chain.txt" size="2"/></cab>
        <cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"><f name="data\a.txt" size="12"/></cab>
        <cab name="KDS.C.DE.CAB" disk="1" version="2010-01-01"><f name="data\c.txt" size="12"/></cab>
        <cab name="KDS.A.FR.CAB" disk="1" version="2010-01-01"><f name="data\fr.txt" size="12"/></cab>
        <cab name="WI.A.DE.CAB" disk="1" version="2010-01-01"><f name="data\wi.txt" size="11"/></cab>
        <cab name="KDS.B.DE.CAB" disk="1" version="2010-01-01"><f name="data\b.txt" size="12"/></cab>
        <cab name="KDS.A.EN.CAB" disk="1" version="2010-01-01"><f name="data\en.txt" size="12"/></cab>
        <cab name="HS2._.DE#GH0013.CAB" disk="1" version="2010-07-01"><f name="data\gh.txt" size="19"/></cab>
        <cab name="HS2._.DE#EH~01.CAB" disk="1" version="2010-06-01"><f name="data\chain.txt" size="4"/></cab>
        <cab name="HS2._.DE#EH~02.CAB" disk="1" version="2010-09-01"><f name="data\chain.txt" size="5"/></cab>
      </setup>)");
    // The filefilter item returns 0 for KDS.A.EN*, which refuses that cabinet. The preinstall
    // command would create stage.txt, so its absence shows no command ran.
    install.t.dir.Write("medium/CD1/control.xml",
                        R"(<root><init version="35"/>
        <item filefilter="KDS.A.EN*">function test(n){return 0;}</item>
        <preinstall><SHELL jsCommandExpr="'echo ran > )" +
                            install.t.dir.Sub("stage.txt") + R"('"/></preinstall></root>)");
    // KDS.B.DE.CAB is recorded at the version the medium offers, so a run finds it not newer and
    // leaves it out.
    WriteConfigXml(
        R"(<root><cabfiles><cab name="KDS.B.DE.CAB" version="2010-01-01"/></cabfiles></root>)");
  }

  // A separate helper plans, so the fixture's helper that RunExtracts uses starts the run
  // untouched by the plan.
  PlanResult Plan() {
    CInstallHelper planner(install.platform, install.t.ui);
    return BuildRunPlan(planner, disc1);
  }

  // The cabinets a silent run extracts, in its order, from its log.
  Names RunExtracts() {
    // The second argument makes the run silent. On failure, the run's result text is printed.
    EXPECT_EQ(helper.Install(&install.t.window, true, disc1), 0) << helper.Run().ResultText();
    Names names;
    const std::string marker = "CInstallHelper::Install CAB=";
    // Each log line with the marker names one extracted cabinet. The path runs up to "<_", and
    // only its file name is kept.
    for (const std::string& line : LogLines()) {
      const size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + marker.size());
      names.push_back(FileNameOf(path.substr(0, path.find("<_"))));
    }
    return names;
  }

  // An update from 13 to 15 on disc 2 in `dir` whose versions only its version file
  // gives: with it the chain reaches the update from 16 to 20.
  void AddUpdateWithoutVersionInItsName(const std::string& dir) {
    install.t.fs.CreateDirectories(dir);
    // The name carries no version; only the version file inside gives 13 to 15. That fills the 14
    // and 15 the chain otherwise lacks.
    MakeCabinet("HS2._.DE#EH~03.CAB",
                {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(13, 15, "2010-07", "2010-08")},
                 {"data/chain.txt", "13-15"}},
                dir);
    std::string list = test::TempDir::Read(disc1 + "/setup.xml");
    // The entry goes in just before the closing tag, as a disk-2 cabinet with no file list.
    list.insert(list.rfind("</setup>"),
                R"(<cab name="HS2._.DE#EH~03.CAB" disk="2" version="2010-08-01"/>)");
    install.t.dir.Write("medium/CD1/setup.xml", list);
  }

  static Names NamesOf(const std::vector<PlannedCabinet>& cabinets) {
    Names names;
    for (const PlannedCabinet& cabinet : cabinets) names.push_back(cabinet.name);
    return names;
  }

  std::string disc1;
  std::string disc2;

 private:
  // Holds TEMP on the scratch directory for as long as the fixture lives.
  test::ScopedEnv temp_;
};

TEST_F(RunPlanTest, ThePlanNamesTheCabinetsTheRunExtractsInItsOrder) {
  MakeMedium(true);
  const PlanResult result = Plan();
  ASSERT_TRUE(result.plan) << result.error;
  const RunPlan& plan = *result.plan;
  // Ordinary cabinets come first, then the kept chain: 1 to 12, then 13. 16 to 20 does not follow
  // 13.
  EXPECT_EQ(NamesOf(plan.extract),
            (Names{"KDS.A.DE.CAB", "HS2._.DE#EH~01.CAB", "HS2._.DE#EH0013.CAB"}));
  EXPECT_EQ(plan.extract[0].directory, disc1);
  // Disc 2 is found as CD2 beside CD1, which is where the run looks for it.
  EXPECT_EQ(plan.extract[2].directory, disc2);  // beside disc 1, as the run finds it
  EXPECT_EQ(plan.extract[2].disk, 2);
  EXPECT_EQ(plan.extract[1].startVersion, 1);
  EXPECT_EQ(plan.extract[1].endVersion, 12);
  EXPECT_EQ(plan.extract[0].fileCount, 1);
  EXPECT_EQ(plan.extract[0].requiredBytes, 12);

  // The plan must agree with the order a real silent run extracts in.
  EXPECT_EQ(RunExtracts(), NamesOf(plan.extract));
}

TEST_F(RunPlanTest, EveryCabinetLeftOutCarriesItsReason) {
  MakeMedium(true);
  const PlanResult result = Plan();
  ASSERT_TRUE(result.plan) << result.error;
  NameReasons leftOut;
  for (const PlannedCabinet& cabinet : result.plan->leftOut) {
    leftOut.emplace_back(cabinet.name, cabinet.reason);
  }
  // Each reason in order of setup.xml. C is not a selected brand, and FR is not an installed
  // language. WI is not a selected medium. B is not newer than config.xml, and EN is refused by
  // control.xml. GH is the other chain variant, and EH~02 is cut off by the gap.
  EXPECT_EQ(leftOut, (NameReasons{
                         {"KDS.C.DE.CAB", LeftOutReason::kBrandNotSelected},
                         {"KDS.A.FR.CAB", LeftOutReason::kLanguageNotInstalled},
                         {"WI.A.DE.CAB", LeftOutReason::kMediumNotSelected},
                         {"KDS.B.DE.CAB", LeftOutReason::kNotNewer},
                         {"KDS.A.EN.CAB", LeftOutReason::kRefusedByControlFile},
                         {"HS2._.DE#GH0013.CAB", LeftOutReason::kOtherChainVariant},
                         {"HS2._.DE#EH~02.CAB", LeftOutReason::kChainDiscarded},
                     }));
  ASSERT_EQ(result.plan->chainSummaries.size(), 1u);
  // The chain summary lists the discarded update with its versions and its version file's end
  // date, in the same layout FormatChainSummary uses.
  EXPECT_NE(result.plan->chainSummaries[0].find(FormatPrintf(
                "discarding : %-30s\t%3d - %3d, %s\r\n", "HS2._.DE#EH~02.CAB", 16, 20, "2010-09")),
            std::string::npos)
      << result.plan->chainSummaries[0];
  // The discarded update no longer counts; the three cabinets kept do.
  EXPECT_EQ(result.plan->filesToInstall, 3);
  // 12 for KDS.A.DE.CAB, 4 for update 1 to 12, and 2 for the "13" on disc 2.
  EXPECT_EQ(result.plan->requiredBytes, 12 + 4 + 2);
}

TEST_F(RunPlanTest, APlanChangesNothingAndRunsNoCommand) {
  MakeMedium(true);
  const std::string temp = install.t.dir.Sub("temp");
  // Both cases run in one test, since the second removes config.xml.
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "with config.xml" : "without config.xml");
    // Without config.xml a run would create one for the chain decision.
    if (!installed) install.t.fs.RemoveFile(install.productDir() + "config.xml");
    // Snapshots of product and medium before planning. Any path that changes fails the comparisons
    // below.
    const auto product = test::TreeSnapshot(install.productDir());
    const auto media = test::TreeSnapshot(medium);

    const PlanResult result = Plan();
    ASSERT_TRUE(result.plan) << result.error;
    EXPECT_EQ(test::ChangedPaths(product, test::TreeSnapshot(install.productDir())), Names{});
    EXPECT_EQ(test::ChangedPaths(media, test::TreeSnapshot(medium)), Names{});
    EXPECT_TRUE(test::TreeSnapshot(temp).empty());  // its scratch files went with it
    EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("stage.txt")));
    EXPECT_EQ(result.plan->stagesNotRun, (Names{"preinstall"}));
    // Nothing installed: the cabinet recorded in config.xml is wanted again.
    Names extract{"KDS.A.DE.CAB", "HS2._.DE#EH~01.CAB", "HS2._.DE#EH0013.CAB"};
    // KDS.B.DE.CAB follows KDS.A.DE.CAB as in setup.xml, still ahead of the chain cabinets.
    if (!installed) extract.insert(extract.begin() + 1, "KDS.B.DE.CAB");
    EXPECT_EQ(NamesOf(result.plan->extract), extract);
  }
}

TEST_F(RunPlanTest, AMissingDiscIsListedAsSuch) {
  MakeMedium(false);
  const PlanResult result = Plan();
  ASSERT_TRUE(result.plan) << result.error;
  ASSERT_EQ(result.plan->extract.size(), 3u);
  // The cabinets on disc 1 keep their directory.
  EXPECT_EQ(result.plan->extract[1].directory, disc1);
  EXPECT_EQ(result.plan->extract[2].name, "HS2._.DE#EH0013.CAB");
  // A cabinet whose disc is not found stays in the plan with an empty directory.
  EXPECT_EQ(result.plan->extract[2].directory, "");
}

TEST_F(RunPlanTest, AChainCabinetOnTheSecondDiscIsReadWhereTheRunFindsIt) {
  MakeMedium(true);
  // Update 13 to 15 is now on disc 2, which joins 1 to 12 with 16 to 20.
  AddUpdateWithoutVersionInItsName(disc2);
  const PlanResult result = Plan();
  ASSERT_TRUE(result.plan) << result.error;
  const RunPlan& plan = *result.plan;
  // The update from 13 to 15 covers the one of version 13.
  ASSERT_EQ(NamesOf(plan.extract), (Names{"KDS.A.DE.CAB", "HS2._.DE#EH~01.CAB",
                                          "HS2._.DE#EH~02.CAB", "HS2._.DE#EH~03.CAB"}));
  EXPECT_EQ(plan.extract[3].directory, disc2);
  EXPECT_EQ(plan.extract[3].startVersion, 13);
  EXPECT_EQ(plan.extract[3].endVersion, 15);

  EXPECT_EQ(RunExtracts(), NamesOf(plan.extract));
  // After the run, the last lastversion entry is the chain's, at the end of update 16 to 20.
  EXPECT_EQ(ConfigEntries("lastversion").back(),
            (std::pair<std::string, std::string>{"HS2._.DE#EH", "20"}));
}

TEST_F(RunPlanTest, AChainCabinetWhoseDiscIsMissingEndsASilentRunAsAMissingDisc) {
  MakeMedium(false);
  // The update lies in a directory the run does not search, so its disc counts as missing.
  AddUpdateWithoutVersionInItsName(install.t.dir.Sub("elsewhere"));
  const PlanResult result = Plan();
  ASSERT_TRUE(result.plan) << result.error;
  const std::vector<PlannedCabinet>& extract = result.plan->extract;
  const auto update = std::find_if(extract.begin(), extract.end(), [](const PlannedCabinet& c) {
    return c.name == "HS2._.DE#EH~03.CAB";
  });
  ASSERT_TRUE(update != extract.end());
  EXPECT_EQ(update->directory, "");

  // The silent run ends with -3 and "2;user abort" before any extraction; a.txt is never written.
  EXPECT_EQ(helper.Install(&install.t.window, true, disc1), -3);
  EXPECT_EQ(helper.Run().ResultText(), "2;user abort");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
}

TEST_F(RunPlanTest, AChainCabinetWhoseDiscTheUserDoesNotFindEndsTheRun) {
  MakeMedium(true);
  AddUpdateWithoutVersionInItsName(install.t.dir.Sub("elsewhere"));
  // A non-silent run reads its cabinet list from the current directory.
  const test::ScopedCurrentDir cwd(disc1);
  EXPECT_EQ(helper.Install(&install.t.window, false, disc1), -3);
  EXPECT_EQ(helper.Run().ResultText(), "2;user abort");
  // One prompt for the update's disc. Since no answer was queued, it was cancelled.
  ASSERT_EQ(install.t.ui.directoryPrompts.size(), 1u);  // cancelled
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
}

TEST_F(RunPlanTest, ARunWithAUserIsAskedForTheDiscOfAChainCabinet) {
  MakeMedium(false);
  const std::string elsewhere = install.t.dir.Sub("elsewhere");
  AddUpdateWithoutVersionInItsName(elsewhere);
  // EH0013 is placed beside the update, but update 13 to 15 covers version 13, so it is never
  // asked for.
  MakeCabinet("HS2._.DE#EH0013.CAB", {{"data/chain.txt", "13"}}, elsewhere);
  // Asked while the chain is decided, and again when its cabinets are extracted.
  install.t.ui.directoryAnswers = {elsewhere, elsewhere, elsewhere};
  const test::ScopedCurrentDir cwd(disc1);  // where a run reads its cabinet list
  EXPECT_EQ(helper.Install(&install.t.window, false, disc1), 0) << helper.Run().ResultText();
  Names asked;
  for (const auto& prompt : install.t.ui.directoryPrompts) asked.push_back(prompt.fileName);
  EXPECT_EQ(asked, (Names{"HS2._.DE#EH~03.CAB", "HS2._.DE#EH~03.CAB"})) << install.LogText();
  EXPECT_EQ(ConfigEntries("lastversion").back(),
            (std::pair<std::string, std::string>{"HS2._.DE#EH", "20"}));
}

// A free-space reading, where nullopt means unknown, and whether the plan should call it enough.
struct SpaceCase {
  std::optional<uint64_t> freeBytes;
  bool enough;
};

TEST_F(RunPlanTest, TheSpaceNeededIsSetAgainstTheSpaceFree) {
  MakeMedium(true);
  // Wraps the fixture's file system so that only the free-space answer changes.
  test::FreeSpaceFileSystem fs(install.t.fs);
  const Platform& real = install.platform;
  // A platform identical to the fixture's except for the file system, so only the free space
  // differs between cases.
  const Platform platform{fs,        real.registry, real.processes, real.system,
                          real.env,  real.clock,    real.cabinets,  real.scripts,
                          real.data, real.restart,  real.lock,      real.stop};
  // The plan needs 18 bytes: 18 free is enough, and 17 is not. An unknown amount counts as enough.
  const SpaceCase cases[] = {{18, true}, {17, false}, {std::nullopt, true}};
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(c.freeBytes ? std::to_string(*c.freeBytes) : "unknown");
    fs.freeBytes = c.freeBytes;
    CInstallHelper planner(platform, install.t.ui);
    const PlanResult result = BuildRunPlan(planner, disc1);
    ASSERT_TRUE(result.plan) << result.error;
    EXPECT_EQ(result.plan->requiredBytes, 18);
    EXPECT_EQ(result.plan->freeBytes, c.freeBytes);
    EXPECT_EQ(result.plan->enoughSpace, c.enough);
  }
}

TEST_F(RunPlanTest, NoPlanWhereARunWouldBeRefused) {
  MakeMedium(true);
  // Settings are read once per process; each case starts afresh.
  install.SetConfiguration("A-1-36-4096-3");
  InstallationSettingsMemory::Reset();
  PlanResult result = Plan();
  EXPECT_FALSE(result.plan);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.error, "a run would end with \"0;false version(36 ? 35)\"");

  // An empty field 1 is an error but not a refusal.
  install.SetConfiguration("A--35-4096-3");
  InstallationSettingsMemory::Reset();
  result = Plan();
  EXPECT_FALSE(result.plan);
  EXPECT_FALSE(result.refused);
  EXPECT_NE(result.error.find("field 1 is empty"), std::string::npos) << result.error;

  // InstallType 2, with the configuration still lacking field 1, is refused for the missing
  // product server installation.
  install.SetString(test::kSetupKey, "InstallType", "2", RegView::k32);
  InstallationSettingsMemory::Reset();
  result = Plan();
  EXPECT_FALSE(result.plan);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.error, "this machine has no product server installation");
  // Refusals are reported in the result only; no message box is shown.
  EXPECT_TRUE(install.t.ui.boxes.empty());  // asked nobody
}

}  // namespace
}  // namespace tavo
