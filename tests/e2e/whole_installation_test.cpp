// Whole installations through the built tavo-datasetup on media written by
// tavo-demo-medium, checked against what the builder says it packed: the product
// directory file by file, config.xml, the key lines of the log, the result files and
// the store's values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/md5.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;

constexpr const char* kUpdateDescription = TAVO_SOURCE_DIR "/tests/e2e/media/update.xml";

// What the demo run extracts, in its order (disc 2 last).
const std::vector<std::string> kDemoExtracted = {
    "HS2._.DE.CAB", "TPL._.DE#EH~01.CAB",  "KDS.CAB",
    "WI.K.DE.CAB",  "HS2._.DE#EH0013.CAB", "WI.K.EN.CAB"};
// The demo's Jet database, which the run's maintenance statements thin out after
// it was extracted; its rows are checked where the demo itself is.
constexpr const char* kThinnedDatabase = "data/IPSVRAP.MDB";

// Path below the product directory -> MD5 of every file the cabinets put there:
// the product directory without its log directory and config.xml.
std::map<std::string, std::string> InstalledFiles(const DemoInstallation& demo) {
  std::map<std::string, std::string> files;
  for (const auto& [path, content] : demo.DataFiles()) {
    if (path != "config.xml") files[path] = Md5Hex(content);
  }
  return files;
}

// Everything of the product directory but its log directory, which is the run's own
// (its log, its copy of the control file).
std::map<std::string, std::string> ProductSnapshot(const std::string& product) {
  std::map<std::string, std::string> snapshot = test::TreeSnapshot(product);
  std::erase_if(snapshot, [](const auto& entry) { return entry.first.rfind("Log", 0) == 0; });
  return snapshot;
}

// Each entry of config.xml as "name version lastversion exportdate", in document order.
std::vector<std::string> ConfigRecords(const DemoInstallation& demo) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(demo.ProductFile("config.xml").c_str()));
  std::vector<std::string> records;
  for (const pugi::xpath_node& cab : document.select_nodes("/root/cabfiles/cab")) {
    std::string record = cab.node().attribute("name").value();
    for (const char* attribute : {"version", "lastversion", "exportdate"}) {
      if (const pugi::xml_attribute value = cab.node().attribute(attribute)) {
        record += std::string(" ") + attribute + "=" + value.value();
      }
    }
    records.push_back(record);
  }
  return records;
}

// The lines of `log` that say which cabinets were extracted, as "DISK n;name".
std::vector<std::string> ExtractedCabinets(const std::string& log) {
  std::vector<std::string> cabinets;
  for (const std::string& line : SplitNonEmpty(log, "\r\n")) {
    const size_t cab = line.find(";CInstallHelper::Install CAB=");
    if (cab == std::string::npos) continue;
    const size_t name = line.rfind('/') + 1;
    cabinets.push_back(line.substr(0, line.find(';')) + ";" +
                       line.substr(name, line.find("<_", name) - name));
  }
  return cabinets;
}

std::string ChainLine(const char* what, const char* name, int start, int end, const char* date) {
  return FormatPrintf("%s: %-30s\t%3d - %3d, %s\r\n", what, name, start, end, date);
}

// The demo medium, then the update medium twice, silently on one demo installation;
// made once for the tests below.
struct UpdateRuns {
  TempDir dir;
  DemoInstallation demo{dir};
  bool updateBuilt = false;
  ProgramResult demoRun;
  std::map<std::string, std::string> afterDemo;
  size_t logAfterDemo = 0;
  ProgramResult update;
  std::string updateResultText;
  std::string updateResultLevel;
  std::map<std::string, std::string> afterUpdate;
  std::vector<std::string> configAfterUpdate;
  std::map<std::string, std::string> snapshotAfterUpdate;
  size_t logAfterUpdate = 0;
  ProgramResult again;
};

class UpdateMediumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runs_ = new UpdateRuns;
    UpdateRuns& r = *runs_;
    if (!r.demo.created()) return;
    r.updateBuilt = r.demo.BuildMedium("update", {"--description", kUpdateDescription});
    if (!r.updateBuilt) return;
    r.demoRun = r.demo.Setup();
    r.afterDemo = InstalledFiles(r.demo);
    r.logAfterDemo = r.demo.LogSize();
    r.update = r.demo.Setup("update");
    r.updateResultText = r.demo.ResultText("update");
    r.updateResultLevel = TempDir::Read(r.demo.Disc1("update") + "/_dropserrorlevel.txt");
    r.afterUpdate = InstalledFiles(r.demo);
    r.configAfterUpdate = ConfigRecords(r.demo);
    r.snapshotAfterUpdate = ProductSnapshot(r.demo.Product());
    r.logAfterUpdate = r.demo.LogSize();
    r.again = r.demo.Setup("update");
  }
  static void TearDownTestSuite() {
    delete runs_;
    runs_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(runs_->demo.created());
    ASSERT_TRUE(runs_->updateBuilt);
    ASSERT_EQ(runs_->demoRun.status, 0) << runs_->demoRun.err;
    ASSERT_EQ(runs_->update.status, 0) << runs_->update.err;
  }

  static const UpdateRuns& runs() { return *runs_; }
  static std::string UpdateLog() {
    return runs_->demo.Log(runs_->logAfterDemo, runs_->logAfterUpdate);
  }

 private:
  static UpdateRuns* runs_;
};

UpdateRuns* UpdateMediumTest::runs_ = nullptr;

TEST_F(UpdateMediumTest, TheDemoInstallsExactlyItsSelectedCabinets) {
  std::map<std::string, std::string> expected =
      test::ExpectedFiles(test::ReadManifest(runs().demo.Manifest()), kDemoExtracted);
  std::map<std::string, std::string> installed = runs().afterDemo;
  ASSERT_EQ(installed.count(kThinnedDatabase), 1u);
  expected.erase(kThinnedDatabase);
  installed.erase(kThinnedDatabase);
  EXPECT_EQ(installed, expected);
}

TEST_F(UpdateMediumTest, TheUpdateBringsTheDataForwardAlongTheChain) {
  // Kept: update 14 and 15-18, which connect to the installed 13, and the newer or new
  // cabinets WI.K.DE and WI.L.DE (disc 2), in the order of the medium.
  const std::vector<std::string> extracted = {"HS2._.DE#EH0014.CAB", "HS2._.DE#EH~03.CAB",
                                              "WI.K.DE.CAB", "WI.L.DE.CAB"};
  EXPECT_EQ(ExtractedCabinets(UpdateLog()),
            (std::vector<std::string>{"DISK 1;HS2._.DE#EH0014.CAB", "DISK 1;HS2._.DE#EH~03.CAB",
                                      "DISK 1;WI.K.DE.CAB", "DISK 2;WI.L.DE.CAB"}));
  std::map<std::string, std::string> expected = runs().afterDemo;
  for (const auto& [path, md5] :
       test::ExpectedFiles(test::ReadManifest(runs().demo.Manifest("update")), extracted)) {
    expected[path] = md5;
  }
  EXPECT_EQ(runs().afterUpdate, expected);
  // The last update extracted wins the file they share.
  EXPECT_EQ(runs().demo.ProductFile("data/hs2/de/repair-texts.txt"),
            "HS2 repair texts (German): updates 15 to 18, export of 2010-12-01\n");

  const std::string log = UpdateLog();
  const std::string lines[] = {
      FormatPrintf("installed  : %-30s\t      %3d, %s\r\n", "HS2._.DE#eh", 13,
                   "2010-07-01 06:00:00"),
      ChainLine("discarding ", "HS2._.DE#EHDB0018.CAB", 18, 18, "2010-12-01 06:00:00"),
      ChainLine("discarding ", "HS2._.DE#EH~05.CAB", 21, 25, "2011-03-01 06:00:00"),  // gap
      ChainLine("discarding ", "HS2._.DE#EH~04.CAB", 15, 16, "2010-11-01 06:00:00"),  // covered
      ChainLine("discarding ", "TPL._.DE#EH~01.CAB", 1, 12, "2010-06-01 06:00:00"),   // installed
      "           4 files discarded\r\n",
      ChainLine("need       ", "HS2._.DE#EH~03.CAB", 15, 18, "2010-12-01 06:00:00"),
      ChainLine("need       ", "HS2._.DE#EH0014.CAB", 14, 14, "2010-10-01 06:00:00"),
      "           2 files not discarded\r\n",
      "NO REBOOT IS NEEDED\r\n",
      "CSetupDlg:: OK\r\n",
  };
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t found = log.find(line, from);
    EXPECT_NE(found, std::string::npos) << "not in this order: " << line << "\n" << log;
    if (found != std::string::npos) from = found + line.size();
  }
  // Passed over: the GH variant (no GH mode), the data set and cabinets not newer.
  for (const char* name : {"HS2._.DE#GH~02.CAB", "HS2._.DE.CAB", "KDS.CAB", "WI.K.EN.CAB"}) {
    EXPECT_EQ(log.find(std::string(name) + "<_"), std::string::npos) << name;
  }
}

TEST_F(UpdateMediumTest, ConfigResultAndStoreRecordTheUpdate) {
  EXPECT_EQ(runs().configAfterUpdate, (std::vector<std::string>{
                                          "KDS.CAB version=2010-06-15 06:00:00",
                                          "WI.K.DE.CAB version=2010-12-15 06:00:00",
                                          "WI.K.EN.CAB version=2010-06-15 06:00:00",
                                          "HS2._.DE.CAB version=2010-03-01 06:00:00 lastversion=0 "
                                          "exportdate=2010-03-01 06:00:00",
                                          "HS2._.DE#EH version=2010-12-01 06:00:00 lastversion=18 "
                                          "exportdate=2010-12-01 06:00:00",
                                          "WI.L.DE.CAB version=2010-12-15 06:00:00",
                                      }));
  EXPECT_EQ(runs().updateResultText, "ok: reboot=false");
  EXPECT_EQ(runs().updateResultLevel, "0");
  EXPECT_EQ(runs().demo.StoreValue("LastMedium"), runs().demo.Disc1("update"));
  EXPECT_EQ(runs().demo.StoreValue("DataVersion"), "35");  // written by the demo run only
}

TEST_F(UpdateMediumTest, ASecondRunOfTheUpdateChangesNothing) {
  EXPECT_EQ(runs().again.status, 0) << runs().again.err;
  EXPECT_EQ(runs().demo.ResultText("update"), "ok: reboot=false");
  EXPECT_EQ(InstalledFiles(runs().demo), runs().afterUpdate);
  EXPECT_EQ(ConfigRecords(runs().demo), runs().configAfterUpdate);
  // Nothing written again, not even with the same bytes.
  EXPECT_EQ(ProductSnapshot(runs().demo.Product()), runs().snapshotAfterUpdate);
  const std::string log = runs().demo.Log(runs().logAfterUpdate);
  EXPECT_TRUE(ExtractedCabinets(log).empty()) << log;
  EXPECT_NE(log.find(ChainLine("discarding ", "HS2._.DE#EH~03.CAB", 15, 18, "2010-12-01 06:00:00")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("           0 files to install\r\n"), std::string::npos) << log;
}

// A generated medium of two discs on a fresh demo installation.
class GeneratedMediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.created());
    ASSERT_TRUE(demo_.BuildMedium("generated", {"--generate", "--cabinets", "6", "--files", "5",
                                                "--size", "3000", "--discs", "2"}));
  }

  // The run installed every cabinet, disc 1 then disc 2, each file as packed.
  void ExpectEverythingInstalled() {
    const test::Manifest manifest = test::ReadManifest(demo_.Manifest("generated"));
    std::vector<std::string> all;
    std::vector<std::string> extracted;
    std::vector<std::string> config;
    for (const auto& [name, cabinet] : manifest) {
      all.push_back(name);
      extracted.push_back("DISK " + cabinet.disk + ";" + name);
      config.push_back(name + " version=2026-12-01 06:00:00");
    }
    std::map<std::string, std::string> installed = InstalledFiles(demo_);
    // Left by an interrupted update before the demo installation's first run.
    EXPECT_EQ(installed.erase("data/hs2/de/repair-texts.txt.tmp"), 1u);
    EXPECT_EQ(installed, test::ExpectedFiles(manifest, all));
    EXPECT_EQ(installed.size(), 30u);
    EXPECT_EQ(ExtractedCabinets(demo_.Log()), extracted);
    EXPECT_EQ(ConfigRecords(demo_), config);
  }

  TempDir dir_;
  DemoInstallation demo_{dir_};
};

TEST_F(GeneratedMediumTest, SilentAndRunModeReportWhereTheCallerLooks) {
  struct Case {
    std::vector<std::string> flags;
    std::string resultDirectory;
  };
  const Case cases[] = {
      {{"/S", "/D"}, demo_.Disc1("generated")},
      {{"/R", "/D"}, demo_.Product() + "/Log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinWith(c.flags, " "));
    std::filesystem::remove_all(demo_.Product() + "/data/gen");
    std::filesystem::remove(demo_.Product() + "/config.xml");
    std::filesystem::remove(demo_.Product() + "/Log/TavoDataLog.log");
    const ProgramResult run = demo_.Setup("generated", c.flags);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectEverythingInstalled();
    const bool silent = c.flags[0] == "/S";
    const std::string prefix = c.resultDirectory + (silent ? "/_drops" : "/");
    EXPECT_EQ(TempDir::Read(prefix + "errortext.txt"), "ok: reboot=false");
    EXPECT_EQ(TempDir::Read(prefix + "errorlevel.txt"), "0");
    std::filesystem::remove(prefix + "errortext.txt");
    std::filesystem::remove(prefix + "errorlevel.txt");
  }
}

TEST_F(GeneratedMediumTest, AConsoleRunInstallsTheWholeMedium) {
  test::PseudoTerminal pty(100);
  const std::string store = "TAVO_REGISTRY=" + demo_.Store();
  const pid_t pid = test::StartOnTerminal({demo_.Disc1("generated")}, {store, "LC_ALL=C"},
                                          pty.ProgramFd(), dir_.Sub("stderr.txt"));
  ASSERT_TRUE(pty.WaitFor("== Generated medium ==\n")) << pty.Transcript();
  ASSERT_TRUE(pty.WaitFor("[O]K / [C]ancel / [I]nfo about setup... > ")) << pty.Transcript();
  pty.Type("o\n");
  ASSERT_TRUE(pty.WaitFor(" 100%  30/30")) << pty.Transcript();  // files done of the total
  ASSERT_TRUE(
      pty.WaitFor("\nSetup successfully completed.\n"
                  "[E]xit / [I]nfo about setup... (Enter: Exit) > "))
      << pty.Transcript();
  pty.Type("\n");
  EXPECT_EQ(test::ExitStatus(pid), 0) << TempDir::Read(dir_.Sub("stderr.txt"));
  ExpectEverythingInstalled();
  // An interactive run without /D leaves no result files.
  EXPECT_EQ(TempDir::Read(demo_.Disc1("generated") + "/_dropserrortext.txt"), "");
  EXPECT_EQ(TempDir::Read(demo_.Product() + "/Log/errortext.txt"), "");
}

}  // namespace
}  // namespace tavo
