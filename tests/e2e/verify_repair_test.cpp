// tavo-datasetup --verify and --repair on the demo installation after its first
// run: damage named exactly, nothing changed by a check, only the damaged cabinets
// extracted again by a repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;
using Names = std::vector<std::string>;

// The three damaged files and the cabinets they come from.
const std::string kChanged = "data/wi/k/de/workshop-manual.txt";  // WI.K.DE.CAB
const std::string kMissing = "data/wi/k/en/workshop-manual.txt";  // WI.K.EN.CAB, disc 2
const std::string kLinked = "data/kds/parts-catalogue.txt";       // KDS.CAB

class VerifyRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.created());
    const ProgramResult first = demo_.Setup();
    ASSERT_EQ(first.status, 0) << first.err;
  }

  ProgramResult Program(const std::vector<std::string>& args) const {
    return test::RunProgram(demo_.Environment() + " TAVO_UI= DISPLAY= WAYLAND_DISPLAY=",
                            "tavo-datasetup", args, dir_.Sub("program-stderr.txt"));
  }
  std::string Installed(const std::string& relative) const {
    return demo_.Product() + "/" + relative;
  }

  // One byte changed in place, one file removed, one replaced by a link to a file of
  // the same content outside the product directory.
  void Damage() const {
    std::string changed = TempDir::Read(Installed(kChanged));
    changed[0] ^= 1;
    dir_.Write("changed", changed);
    std::filesystem::copy_file(dir_.Sub("changed"), Installed(kChanged),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(Installed(kMissing));
    const std::string elsewhere = dir_.Write("elsewhere.txt", TempDir::Read(Installed(kLinked)));
    std::filesystem::remove(Installed(kLinked));
    std::filesystem::create_symlink(elsewhere, Installed(kLinked));
  }

  // `filter` of jq over `json`, one output line per element.
  Names Jq(const std::string& filter, const std::string& json) const {
    const std::string file = dir_.Write("check.json", json);
    const ProgramResult result =
        test::RunProgram("", "/usr/bin/env", {"jq", "-r", filter, file}, dir_.Sub("jq-stderr.txt"));
    EXPECT_EQ(result.status, 0) << result.err;
    return SplitNonEmpty(result.out, "\n");
  }

  static Names ProblemLines(const std::string& text) {
    Names lines;
    for (const std::string& line : SplitNonEmpty(text, "\n")) {
      if (line.rfind("cabinet ", 0) != 0 && line.rfind("total: ", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  TempDir dir_;
  DemoInstallation demo_{dir_};
};

TEST_F(VerifyRepairTest, ThreeDamagedFilesAreNamedAndRepairedAndNothingElseIsTouched) {
  const ProgramResult intact = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(intact.status, 0) << intact.out << intact.err;
  EXPECT_NE(intact.out.find("total: 6 cabinets checked, 0 not verifiable here, 0 unreadable; "),
            std::string::npos)
      << intact.out;
  EXPECT_EQ(ProblemLines(intact.out), Names{}) << intact.out;

  Damage();
  const auto damaged = test::TreeSnapshot(demo_.Root());
  const ProgramResult text = Program({"--verify", demo_.Disc1()});
  const ProgramResult json = Program({"--verify", "--json", demo_.Disc1()});
  EXPECT_EQ(test::ChangedPaths(damaged, test::TreeSnapshot(demo_.Root())), Names{});
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_EQ(ProblemLines(text.out),
            (Names{"not a file " + Installed(kLinked), "changed " + Installed(kChanged),
                   "missing " + Installed(kMissing)}))
      << text.out;
  EXPECT_NE(text.out.find("cabinet KDS.CAB: 1 problem, 2 files checked\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("3 problems: 1 missing, 1 changed, 1 not a file\n"), std::string::npos)
      << text.out;
  EXPECT_EQ(Jq("keys_unsorted | join(\",\")", json.out),
            Names{"medium,productDir,dataVersion,error,cabinets,totals,exitStatus"});
  EXPECT_EQ(Jq(".cabinets[0] | keys_unsorted | join(\",\")", json.out),
            Names{"name,record,disc,path,state,reason,filesChecked,filesReplaced,problems"});
  EXPECT_EQ(Jq(".cabinets[] | .problems[] | \"\\(.problem) \\(.path)\"", json.out),
            (Names{"not-a-file " + Installed(kLinked), "changed " + Installed(kChanged),
                   "missing " + Installed(kMissing)}));
  EXPECT_EQ(
      Jq(".cabinets[] | select(.problems != []) | \"\\(.name) \\(.disc) \\(.state)\"", json.out),
      (Names{"KDS.CAB 1 checked", "WI.K.DE.CAB 1 checked", "WI.K.EN.CAB 2 checked"}));
  EXPECT_EQ(Jq("(.totals | \"\\(.cabinetsChecked) \\(.problems) \\(.missing) \\(.changed) "
               "\\(.notAFile)\"), .exitStatus",
               json.out),
            (Names{"6 3 1 1 1", "1"}));

  // The repair: the three cabinets again, everything else as it was (the link's target
  // outside the product directory included), the log saying what and why.
  const auto before = test::TreeSnapshot(demo_.Root());
  const std::string lastMedium = demo_.StoreValue("LastMedium");
  const size_t logBefore = demo_.LogSize();
  const ProgramResult repair = Program({"--repair", "/S", "/D", demo_.Disc1()});
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(demo_.ResultText(), "ok: reboot=false");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(Installed(kLinked))));
  Names changed = test::ChangedPaths(before, test::TreeSnapshot(demo_.Root()));
  // The log is the run's; the store's file takes the run's transaction for the
  // replacements at restart, which leaves its values as they were.
  std::erase_if(changed, [](const std::string& path) {
    return path.find(" product/Log") != std::string::npos ||
           path.find(" registry.db") != std::string::npos;
  });
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (Names{// The link, which the snapshot names by what it pointed to.
                            "added product/" + kLinked, "added product/" + kMissing,
                            // The result files of a silent run.
                            "changed medium/CD1", "changed medium/CD1/_dropserrorlevel.txt",
                            "changed medium/CD1/_dropserrortext.txt",
                            // The repaired cabinets' files and their directories, the
                            // database of KDS.CAB with the statements of its run.
                            "changed product/data", "changed product/data/IPSVRAP.MDB",
                            "changed product/data/kds", "changed product/data/wi/k/de",
                            "changed product/" + kChanged, "changed product/data/wi/k/en",
                            "removed ../elsewhere.txt"}));
  EXPECT_EQ(demo_.StoreValue("LastMedium"), lastMedium);
  const std::string log = demo_.Log(logBefore);
  for (const std::string& expected :
       {"REPAIR CAB=KDS.CAB: not a file " + kLinked, "REPAIR CAB=WI.K.DE.CAB: changed " + kChanged,
        "REPAIR CAB=WI.K.EN.CAB: missing " + kMissing}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  EXPECT_EQ(log.find("Shell:"), std::string::npos) << "a stage ran:\n" << log;

  const ProgramResult after = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(after.status, 0) << after.out << after.err;
}

TEST_F(VerifyRepairTest, AChainCabinetIsRepairedWithTheUpdatesThatFollowItAndItsRecordStays) {
  // The complete data set's texts were written again by the chain's updates.
  const auto entries = demo_.ConfigEntries();
  std::filesystem::remove(Installed("data/hs2/de/repair-texts.txt"));
  const ProgramResult text = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(ProblemLines(text.out), Names{"missing " + Installed("data/hs2/de/repair-texts.txt")})
      << text.out;
  EXPECT_NE(text.out.find("cabinet HS2._.DE#EH0013.CAB: 1 problem, 1 file checked\n"),
            std::string::npos)
      << text.out;

  const size_t logBefore = demo_.LogSize();
  const ProgramResult repair = Program({"--repair", "/S", "/D", demo_.Disc1()});
  ASSERT_EQ(repair.status, 0) << repair.err;
  const std::string log = demo_.Log(logBefore);
  // The chain's recorded updates in order: 1 to 12, then 13, whose file is the last.
  const size_t first = log.find("CAB=" + demo_.Disc1() + "/TPL._.DE#EH~01.CAB<_OK");
  const size_t second = log.find("CAB=" + demo_.Medium() + "/CD2/HS2._.DE#EH0013.CAB<_OK");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second) << log;
  EXPECT_EQ(log.find("KDS.CAB"), std::string::npos) << log;
  EXPECT_EQ(demo_.ConfigEntries(), entries);
  EXPECT_EQ(Program({"--verify", demo_.Disc1()}).status, 0);
}

TEST_F(VerifyRepairTest, ARecordedCabinetTheMediumLacksIsNotVerifiableHere) {
  std::filesystem::remove(demo_.Medium() + "/CD2/WI.K.EN.CAB");
  const ProgramResult text = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_NE(text.out.find("cabinet WI.K.EN.CAB: not verifiable here: not found on the medium "
                          "(disc 2)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("total: 5 cabinets checked, 1 not verifiable here"), std::string::npos)
      << text.out;
  const ProgramResult json = Program({"--verify", "--json", demo_.Disc1()});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(Jq(".cabinets[] | select(.state == \"not-verifiable-here\") | .name", json.out),
            Names{"WI.K.EN.CAB"});

  // Without disc 2, the chain update there wrote the texts last, as the cabinet list
  // tells: they are left unchecked rather than read as changed.
  std::filesystem::remove_all(demo_.Medium() + "/CD2");
  const ProgramResult noDisc = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(noDisc.status, 0) << noDisc.out << noDisc.err;
  EXPECT_EQ(ProblemLines(noDisc.out), Names{}) << noDisc.out;
  EXPECT_NE(noDisc.out.find("cabinet HS2._.DE#EH0013.CAB: not verifiable here: not found on the "
                            "medium (disc 2)\n"),
            std::string::npos)
      << noDisc.out;

  // A problem elsewhere still reads as a problem.
  std::filesystem::remove(Installed(kChanged));
  EXPECT_EQ(Program({"--verify", demo_.Disc1()}).status, 1);
}

TEST_F(VerifyRepairTest, AnOlderMediumLeavesWhatLaterUpdatesWroteUnchecked) {
  ASSERT_TRUE(demo_.BuildMedium("update",
                                {"--description", TAVO_SOURCE_DIR "/tests/e2e/media/update.xml"}));
  const ProgramResult update = demo_.Setup("update");
  ASSERT_EQ(update.status, 0) << update.err;
  // The chain's updates of the other medium wrote the complete data set's texts last.
  const ProgramResult text = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_EQ(ProblemLines(text.out), Names{}) << text.out;
  EXPECT_NE(text.out.find("cabinet HS2._.DE#EH: not verifiable here: no cabinet the medium holds "
                          "brings the chain to its recorded version 18\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("cabinet WI.K.DE.CAB: not verifiable here: config.xml records version "
                          "2010-12-15 06:00:00, the medium holds version 2010-06-15 06:00:00\n"),
            std::string::npos)
      << text.out;

  // The newer medium: the chain's widest updates that end at the recorded 18 (15 to 18,
  // not 15 to 16) and 14 before them; 13 is on the older medium only.
  const ProgramResult newer = Program({"--verify", "--json", demo_.Disc1("update")});
  EXPECT_EQ(Jq(".cabinets[] | select(.record == \"HS2._.DE#EH\") | .name", newer.out),
            (Names{"HS2._.DE#EH0014.CAB", "HS2._.DE#EH~03.CAB"}));
}

TEST_F(VerifyRepairTest, AnUnreadableCabinetIsAProblemAndItsRepairFailsAsARunDoes) {
  const std::string cabinet = demo_.Disc1() + "/KDS.CAB";
  std::filesystem::resize_file(cabinet, 100);
  const ProgramResult text = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_NE(text.out.find("cabinet KDS.CAB: unreadable: damaged cabinet '" + cabinet + "'"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("total: 5 cabinets checked, 0 not verifiable here, 1 unreadable; "),
            std::string::npos)
      << text.out;

  const ProgramResult repair = Program({"--repair", "/S", "/D", demo_.Disc1()});
  EXPECT_EQ(repair.status, 4) << repair.err;
  EXPECT_EQ(demo_.ResultText().rfind("error[damaged cabinet '" + cabinet + "'", 0), 0u)
      << demo_.ResultText();
}

TEST_F(VerifyRepairTest, NothingVerifiableEndsWithItsReasonAndStatusTwo) {
  dir_.Write("other/CD1/control.xml", R"(<root><init version="36"/></root>)");
  std::filesystem::remove(Installed("config.xml"));
  const struct {
    std::string medium;
    const char* error;
  } cases[] = {
      {dir_.Sub("nowhere"), "nowhere"},
      {dir_.Sub("other/CD1"), "false version(35 ? 36)"},
      {demo_.Disc1(), "config.xml does not exist"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Program({"--verify", c.medium});
    EXPECT_EQ(result.status, 2) << c.medium << "\n" << result.out;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    const ProgramResult json = Program({"--verify", "--json", c.medium});
    EXPECT_EQ(json.status, 2);
    const Names error = Jq(".error, .exitStatus", json.out);
    ASSERT_EQ(error.size(), 2u) << json.out;
    EXPECT_NE(error[0].find(c.error), std::string::npos) << json.out;
    EXPECT_EQ(error[1], "2");
  }
  // A damaged config.xml tells nothing, rather than that nothing is installed.
  dir_.Write("demo/product/config.xml", "<root><cabfiles><cab name=");
  const ProgramResult damaged = Program({"--verify", demo_.Disc1()});
  EXPECT_EQ(damaged.status, 2) << damaged.out;
  EXPECT_NE(damaged.err.find("nothing verified: cannot read " + Installed("config.xml")),
            std::string::npos)
      << damaged.err;
  std::filesystem::remove(Installed("config.xml"));

  // A repair that can verify nothing repairs nothing, and says why.
  const ProgramResult repair = Program({"--repair", "/S", "/D", demo_.Disc1()});
  EXPECT_EQ(repair.status, 5) << repair.err;
  EXPECT_EQ(
      demo_.ResultText().rfind("error[nothing verified: no cabinet is recorded as installed: ", 0),
      0u)
      << demo_.ResultText();
}

TEST_F(VerifyRepairTest, ARepairWaitsForNoRunAndAVerifyNeedsNoLock) {
  Damage();
  const std::string lockFile = demo_.Store() + ".lock";
  test::LockHolder run(test::LockKind::kFcntlWrite, lockFile);
  ASSERT_TRUE(run.WaitUntilHeld());
  const auto before = test::TreeSnapshot(demo_.Root());
  const ProgramResult repair = Program({"--repair", "/S", "/D", demo_.Disc1()});
  EXPECT_EQ(repair.status, 5);
  EXPECT_NE(repair.err.find("5;error["), std::string::npos) << repair.err;
  EXPECT_EQ(Program({"--verify", demo_.Disc1()}).status, 1);
  EXPECT_EQ(test::ChangedPaths(before, test::TreeSnapshot(demo_.Root())), Names{});
}

}  // namespace
}  // namespace tavo
