// Whole runs of the installation driver on generated media, with the fake user
// interface and the real file system, cabinet reader, script engine and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "common/message_catalogue.h"
#include "common/run_progress.h"
#include "platform/data_access.h"
#include "platform/last_error.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/text.h"
#include "support/cabinet_bytes.h"
#include "support/forwarding_file_system.h"
#include "support/lock_holder.h"
#include "support/medium.h"
#include "support/scoped_env.h"

namespace tavo {
namespace {

// Four stages, each a shell command that appends its own name to the file @LOG@ stands for, so the
// file shows which stages ran and in what order.
constexpr const char* kStages =
    "<preinstall><SHELL jsCommandExpr=\"'echo preinstall >> @LOG@'\"/></preinstall>"
    "<preextract><SHELL jsCommandExpr=\"'echo preextract >> @LOG@'\"/></preextract>"
    "<postextract><SHELL jsCommandExpr=\"'echo postextract >> @LOG@'\"/></postextract>"
    "<postinstall><SHELL jsCommandExpr=\"'echo postinstall >> @LOG@'\"/></postinstall>";

class DriverTest : public test::MediumFixture {
 protected:
  // Data version 35 in the configuration matches the control file's init version 35.
  DriverTest() {
    install.SetConfiguration("A-1-35-4096-3");
    stages_ = install.t.dir.Sub("stages.txt");
    std::string stages = kStages;
    // Replaces every @LOG@, which is five characters long, with the path of the stages file.
    for (size_t at; (at = stages.find("@LOG@")) != std::string::npos;) {
      stages.replace(at, 5, stages_);
    }
    WriteControl("<root><init version=\"35\"/>" + stages + "</root>");
  }

  // Answers the helper's result code. The tests see 0 for success, -1 for a refused or failed run,
  // -2 for too little space and -3 for an abort.
  int Run(bool silent) { return helper.Install(&install.t.window, silent, medium); }
  std::string StagesRun() const { return test::TempDir::Read(stages_); }
  // Matches a whole log line, not a part of one.
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The disc check's fragment and the cabinet's verdict share the cabinet's line.
  std::string CabinetLine(const std::string& name, const std::string& verdict) const {
    // Fits cabinets that setup.xml places on disk 1.
    return "DISK 1;OK 1   ;CInstallHelper::Install CAB=" + medium + "/" + name + "<_" + verdict;
  }
  // Three cabinets; the second, on disc 2, a chain update from version 1 to 12.
  void ThreeCabinets() {
    MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}});
    MakeCabinet("HS2._.DE#EH~01.CAB",
                {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(1, 12, "2009", "2010-02-01")},
                 {"data/chain.txt", "chain"}});
    MakeCabinet("KDS._.DE.CAB", {{"data/c.txt", "third"}});
    WriteSetupXml(R"(<setup>
        <cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"><f name="data\a.txt" size="5"/></cab>
        <cab name="HS2._.DE#EH~01.CAB" disk="2" version="2010-01-01"><f name="data\chain.txt" size="5"/></cab>
        <cab name="KDS._.DE.CAB" disk="3" version="2010-01-01"><f name="data\c.txt" size="5"/></cab>
      </setup>)");
  }

  std::string stages_;
};

TEST_F(DriverTest, ARunExtractsTheNeededCabinetsAndRecordsThem) {
  ThreeCabinets();
  EXPECT_EQ(Run(true), 0);
  EXPECT_EQ(helper.Run().ResultText(), "0;ok");
  EXPECT_EQ(ProductFile("data/a.txt"), "first");
  EXPECT_EQ(ProductFile("data/chain.txt"), "chain");
  EXPECT_EQ(ProductFile("data/c.txt"), "third");
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\npostextract\npostinstall\n");
  // The chain cabinet, extracted second, is recorded after the loop.
  EXPECT_EQ(ConfigEntries(),
            (std::vector<std::pair<std::string, std::string>>{{"KDS.A.DE.CAB", "2010-01-01"},
                                                              {"KDS._.DE.CAB", "2010-01-01"},
                                                              {"HS2._.DE#EH", "2010-01-01"}}));
  // The chain entry's lastversion is 12, the end version of the version file packed in the
  // cabinet.
  EXPECT_EQ(ConfigEntries("lastversion")[2].second, "12");
  // Its exportdate is the date in that version file, not the cabinet's setup.xml version.
  EXPECT_EQ(ConfigEntries("exportdate")[2].second, "2010-02-01");
  EXPECT_TRUE(Logged("Start installation (Silent=1)[" + medium + "]"));
  EXPECT_TRUE(Logged("Version :35"));
  EXPECT_TRUE(Logged("Chainmode :on"));
  EXPECT_TRUE(Logged("Apos2     :off"));
  EXPECT_TRUE(Logged(CabinetLine("KDS.A.DE.CAB", "OK")));
  EXPECT_TRUE(Logged("NO REBOOT IS NEEDED"));
  ASSERT_FALSE(install.t.window.progress.empty());
  EXPECT_EQ(install.t.window.progress.front().first, 1);  // the extraction starts
  // The total counts the f entries of setup.xml, one per cabinet.
  EXPECT_EQ(install.t.window.progress.front().second.filesTotal, 3);
  EXPECT_TRUE(install.t.ui.boxes.empty());
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/setupSql.xml"));
}

// The second helper finds every cabinet recorded and handles none, which leaves the result text
// empty.
TEST_F(DriverTest, ASecondRunInstallsNothingNew) {
  ThreeCabinets();
  ASSERT_EQ(Run(true), 0);
  CInstallHelper second(install.platform, install.t.ui);
  EXPECT_EQ(second.Install(&install.t.window, true, medium), 0);
  EXPECT_EQ(second.Run().ResultText(), "");  // no cabinet was handled
}

TEST_F(DriverTest, TheStatementsOfAnInterruptedRunRunWithTheNextRun) {
  ThreeCabinets();
  // What a run that was killed after its survey leaves: the statements of a database
  // it installed and recorded, never run.
  install.t.dir.Write("product/data/setupSql.xml",
                      "<root><sqlitem passwd=\"1\" dbq=\"LEFTOVER\">DELETE FROM MARKE WHERE "
                      "MARKE NOT IN @makeNotIn</sqlitem></root>");
  ASSERT_EQ(Run(true), 0);
  // The leftover statement names LEFTOVER.mdb, which does not exist, so running it logs a line
  // that starts with ERR: and that path; the line proves the statement ran.
  const std::string ran = "ERR:" + install.productDir() + "data/LEFTOVER.mdb";
  const auto lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(ran, 0) == 0;
  })) << "the statement of the interrupted run did not run";
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/setupSql.xml"));
}

// Data version 36 in the configuration against init version 35 in the control file: the run stops
// before any stage, shows a warning box and puts both versions in the result.
TEST_F(DriverTest, AMediumOfAnotherVersionIsRefused) {
  install.SetConfiguration("A-1-36-4096-3");
  ThreeCabinets();
  EXPECT_EQ(Run(false), -1);
  EXPECT_EQ(helper.Run().ResultText(), "0;false version(36 ? 35)");
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, LoadAppString(110));
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kIconWarning);
  EXPECT_EQ(StagesRun(), "");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
}

TEST_F(DriverTest, ConfigurationProblemsEndTheRunWithAResult) {
  // A configuration with empty fields ends the run with -1 and no result text.
  install.SetConfiguration("A--35");
  EXPECT_EQ(Run(false), -1);
  EXPECT_EQ(helper.Run().ResultText(), "");  // no installation named: the dialog reports it

  // Reset so the second helper reads the settings again, now without the Configuration value.
  InstallationSettingsMemory::Reset();
  install.t.registry->OpenKey(test::kSetupKey, reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("Configuration");
  CInstallHelper second(install.platform, install.t.ui);
  EXPECT_EQ(second.Install(&install.t.window, false, medium), -1);
  // The failure is result 5 with its message in brackets, and the same message appears in a plain
  // OK box.
  EXPECT_EQ(second.Run().ResultText(),
            "5;error[Error: Failed to open Registry Key 'Setup\\Configuration']");
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text,
            "Error: Failed to open Registry Key 'Setup\\Configuration'");
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kOk);
}

TEST_F(DriverTest, TooLittleDiskSpaceStopsBeforeTheFirstCabinet) {
  ThreeCabinets();
  WriteSetupXml(
      R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"><f name="big" size="5242880"/></cab></setup>)");
  test::FreeSpaceFileSystem fs(install.t.fs);
  fs.freeBytes = 3 * 1048576 + 5;
  Platform platform = install.platform;
  // The same platform, with only the file system swapped for the one that reports free space.
  Platform withSpace{fs,
                     platform.registry,
                     platform.processes,
                     platform.system,
                     platform.env,
                     platform.clock,
                     platform.cabinets,
                     platform.scripts,
                     platform.data,
                     platform.restart,
                     platform.lock,
                     platform.stop};
  CInstallHelper run(withSpace, install.t.ui);
  EXPECT_EQ(run.Install(&install.t.window, false, medium), -2);
  EXPECT_EQ(run.Run().ResultText(), "1;diskspace low");
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, FormatAppString(LoadAppString(105), {"5", "3"}));
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\n");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));

  fs.freeBytes.reset();  // unknown: the run goes on and says so
  CInstallHelper unknown(withSpace, install.t.ui);
  EXPECT_EQ(unknown.Install(&install.t.window, true, medium), 0);
  EXPECT_TRUE(Logged("CInstallHelper::Install free disk space of [" + install.productDir() +
                     "] unknown, space check skipped"));
}

TEST_F(DriverTest, ASilentRunWithoutTheCabinetEndsAsAUserAbort) {
  // setup.xml names a cabinet the medium does not hold. A silent run prompts for no directory and
  // ends as a user abort, -3, after preextract.
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  EXPECT_EQ(Run(true), -3);
  EXPECT_EQ(helper.Run().ResultText(), "2;user abort");
  EXPECT_TRUE(Logged("CInstallHelper::Install PromptForDisk: CANCEL FROM DIALOG"));
  EXPECT_TRUE(install.t.ui.directoryPrompts.empty());
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\n");
}

TEST_F(DriverTest, ADamagedCabinetIsRetriedThenIgnored) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}});
  install.t.dir.Write("medium/KDS._.DE.CAB", "MSCF damaged");
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/>
                   <cab name="KDS._.DE.CAB" disk="1" version="1"/></setup>)");
  // The first box is answered Retry and the second Ignore; each attempt logs the ERROR line, hence
  // two.
  install.t.ui.boxAnswers = {kIdRetry, kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(helper.Run().ResultText().rfind("4;error[", 0), 0u) << helper.Run().ResultText();
  EXPECT_EQ(helper.Run().ResultText().back(), ']');
  ASSERT_EQ(install.t.ui.boxes.size(), 2u);
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kAbortRetryIgnore | mb::kIconError);
  // The result text carries the text of the box that was answered Ignore.
  EXPECT_EQ("4;error[" + install.t.ui.boxes[1].text + "]", helper.Run().ResultText());
  const auto lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), CabinetLine("KDS._.DE.CAB", "ERROR")), 2);
  EXPECT_EQ(ConfigEntries().size(), 1u);  // only the good one is recorded
  // With the failure ignored, the stages after extraction still run.
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\npostextract\npostinstall\n");
}

// Writes down what the run reports; says once, at its third event, that it broke.
class RecordingWatcher final : public RunProgress {
 public:
  std::vector<std::string> events;
  void StageStarted(std::string_view stage) override { Add("start " + std::string(stage)); }
  void StageEnded(std::string_view stage) override { Add("end " + std::string(stage)); }
  void CabinetStarted(const CabinetStart& cabinet) override {
    Add("cabinet " + cabinet.name +
        FormatPrintf(" disc %d files %d bytes %lld", cabinet.disc, cabinet.files,
                     static_cast<long long>(cabinet.bytes)));
  }
  void CabinetEnded(const std::string& name, const std::string& result,
                    const FileCounts& counts) override {
    // Cuts the result at '[' so no error details enter the event, leaving for example 4;error.
    Add(name + " " + result.substr(0, result.find('[')) +
        FormatPrintf(" %d/%d", counts.filesDone, counts.filesTotal));
  }
  void FilesDone(const FileCounts& counts) override {
    Add(FormatPrintf("files %d/%d bytes %lld/%lld", counts.filesDone, counts.filesTotal,
                     static_cast<long long>(counts.bytesDone),
                     static_cast<long long>(counts.bytesTotal)));
  }
  void Asked(const Question& question) override { Add("asked " + question.kind); }
  void Finished(const RunOutcome& outcome) override { Add("finished " + outcome.text); }
  std::string TakeLogNote() override {
    // Only the first call that finds exactly three events returns the note: noted_ is incremented
    // only when the size matches, so later matching calls see it set.
    return events.size() == 3 && !noted_++ ? "the watcher broke" : "";
  }

 private:
  void Add(const std::string& event) { events.push_back(event); }
  // Counts the calls that found exactly three events.
  int noted_ = 0;
};

TEST_F(DriverTest, TheWatcherFollowsStagesAndEveryAttemptAtACabinet) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}, {"data/b.txt", "second"}});
  install.t.dir.Write("medium/KDS._.DE.CAB", "MSCF damaged");
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1">
                     <f name="data\a.txt" size="5"/><f name="data\b.txt" size="6"/></cab>
                   <cab name="KDS._.DE.CAB" disk="1" version="1"/></setup>)");
  install.t.ui.boxAnswers = {kIdRetry, kIdIgnore};
  RecordingWatcher watcher;
  helper.Run().SetProgress(&watcher);
  EXPECT_EQ(Run(false), 0);
  EXPECT_EQ(watcher.events, (std::vector<std::string>{
                                "start preinstall",
                                "end preinstall",
                                "start preextract",
                                "end preextract",
                                "start extract",
                                "cabinet KDS.A.DE.CAB disc 1 files 2 bytes 11",
                                "files 1/2 bytes 5/11",
                                "files 2/2 bytes 11/11",
                                "KDS.A.DE.CAB 0;ok 2/2",
                                "cabinet KDS._.DE.CAB disc 1 files 0 bytes 0",
                                "KDS._.DE.CAB 4;error 2/2",
                                "cabinet KDS._.DE.CAB disc 1 files 0 bytes 0",
                                "KDS._.DE.CAB 4;error 2/2",
                                "end extract",
                                "start postextract",
                                "end postextract",
                                "start postinstall",
                                "end postinstall",
                            }));
  const auto lines = LogLines();
  // The note appears exactly once in the log.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "the watcher broke"), 1);
}

// A silent run shows no box, ends with -1 at the error and skips the stages after extraction.
TEST_F(DriverTest, ASilentRunEndsAtTheFirstCabinetError) {
  install.t.dir.Write("medium/KDS._.DE.CAB", "MSCF damaged");
  WriteSetupXml(R"(<setup><cab name="KDS._.DE.CAB" disk="1" version="1"/></setup>)");
  EXPECT_EQ(Run(true), -1);
  EXPECT_EQ(helper.Run().ResultText().rfind("4;error[", 0), 0u);
  EXPECT_TRUE(install.t.ui.boxes.empty());
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\n");
}

TEST_F(DriverTest, ACancelKeepsWhatWasExtractedAndRecorded) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}});
  MakeCabinet("KDS._.DE.CAB", {{"data/b.txt", "b"}, {"data/c.txt", "c"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/>
                   <cab name="KDS._.DE.CAB" disk="1" version="1"/></setup>)");
  // The cancel comes at the third file: a.txt and b.txt are in place, but c.txt of the second
  // cabinet never is.
  install.t.window.cancelAtFile = 3;
  EXPECT_EQ(Run(false), -3);
  EXPECT_EQ(helper.Run().ResultText(), "3;abort");
  EXPECT_EQ(ProductFile("data/a.txt"), "first");
  EXPECT_EQ(ProductFile("data/b.txt"), "b");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/c.txt"));
  // Only the cabinet finished before the cancel is recorded, with its setup.xml version 1.
  EXPECT_EQ(ConfigEntries(),
            (std::vector<std::pair<std::string, std::string>>{{"KDS.A.DE.CAB", "1"}}));
  EXPECT_TRUE(Logged(CabinetLine("KDS._.DE.CAB", "ABORT")));
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\n");
}

TEST_F(DriverTest, AStopSignalEndsTheRunAsACancel) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  // The stop is requested before the run begins.
  install.t.stop.Request();
  EXPECT_EQ(Run(true), -3);
  EXPECT_EQ(helper.Run().ResultText(), "3;abort");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
  EXPECT_TRUE(ConfigEntries().empty());
  // A stage command is not even started.
  EXPECT_EQ(StagesRun(), "");
}

TEST_F(DriverTest, AStopAfterTheCabinetsKeepsTheStatementFileAndAsksNoRestart) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "first"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  const std::string statements = install.t.dir.Write("product/data/setupSql.xml", "<root/>");
  // The signal comes once the cabinet is in place.
  install.t.window.onPump = [&] {
    if (install.t.fs.FileExists(install.productDir() + "data/a.txt")) install.t.stop.Request();
  };
  EXPECT_EQ(Run(false), -3);
  EXPECT_EQ(helper.Run().ResultText(), "3;abort");
  EXPECT_EQ(ConfigEntries(),
            (std::vector<std::pair<std::string, std::string>>{{"KDS.A.DE.CAB", "1"}}));
  EXPECT_EQ(StagesRun(), "preinstall\npreextract\n");
  // The statement file stays in place, so its statements can run with the next run.
  EXPECT_TRUE(install.t.fs.FileExists(statements));
  EXPECT_FALSE(Logged("NO REBOOT IS NEEDED"));
  EXPECT_EQ(install.t.ui.restartPrompts, 0);
}

TEST_F(DriverTest, AnIgnoredChainCabinetIsNotRecordedAsInstalled) {
  install.t.dir.Write("medium/HS2._.DE#EH0012.CAB", "MSCF damaged");
  // The chain record is spelled with a lower-case eh; after the ignored cabinet the entry keeps
  // that spelling and lastversion 11.
  WriteConfigXml(R"(<root><cabfiles><cab name="HS2._.DE#eh" lastversion="11"/></cabfiles></root>)");
  WriteSetupXml(R"(<setup><cab name="HS2._.DE#EH0012.CAB" disk="1" version="1"/></setup>)");
  install.t.ui.boxAnswers = {kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  EXPECT_EQ(ConfigEntries("lastversion"),
            (std::vector<std::pair<std::string, std::string>>{{"HS2._.DE#eh", "11"}}));
}

// Installed eh version 10; on the medium the updates 11-12, 13-15 and 16-20, in
// that order. The middle one can be cut short after its version file, so that its
// versions are known but its files cannot all be read.
class ChainGapTest : public DriverTest {
 protected:
  ChainGapTest() {
    WriteConfigXml(
        R"(<root><cabfiles><cab name="HS2._.DE#EH" lastversion="10" exportdate="2010-01-01"/>)"
        R"(</cabfiles></root>)");
    Update("HS2._.DE#EH~01.CAB", 11, 12, "2010-02-01");
    Update("HS2._.DE#EH~02.CAB", 13, 15, "2010-03-01");
    Update("HS2._.DE#EH~03.CAB", 16, 20, "2010-04-01");
    WriteSetupXml(R"(<setup>
        <cab name="HS2._.DE#EH~01.CAB" disk="1" version="2010-02-01"/>
        <cab name="HS2._.DE#EH~02.CAB" disk="1" version="2010-03-01"/>
        <cab name="HS2._.DE#EH~03.CAB" disk="1" version="2010-04-01"/>
      </setup>)");
  }

  // File names carry the end version, so u20.txt comes from the update ending at 20.
  void Update(const std::string& name, int start, int end, const std::string& date) {
    MakeCabinet(name, {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(start, end, "x", date)},
                       {"data/u" + std::to_string(end) + ".txt", date},
                       {"data/noise" + std::to_string(end) + ".bin", test::NoiseBytes(200000)}});
  }
  // Halves the cabinet on the medium in place.
  void DamageUpdate(const std::string& name = "HS2._.DE#EH~02.CAB") {
    const std::string path = medium + "/" + name;
    const std::string bytes = test::TempDir::Read(path);
    test::ReplaceContent(path, bytes.substr(0, bytes.size() / 2));
  }
  // Answers the single lastversion, or the entry count, so a failure shows how many entries there
  // were.
  std::string LastVersion() const {
    const auto entries = ConfigEntries("lastversion");
    return entries.size() == 1 ? entries[0].second : "entries: " + std::to_string(entries.size());
  }
};

TEST_F(ChainGapTest, AnIgnoredUpdateHoldsTheChainRecordBeforeIt) {
  DamageUpdate();
  install.t.ui.boxAnswers = {kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(ProductFile("data/u20.txt"), "2010-04-01");  // extracted, yet not recorded
  // The record stops at 12, the end of the last update before the failed one, with that update's
  // export date.
  EXPECT_EQ(LastVersion(), "12");
  EXPECT_EQ(ConfigEntries("exportdate")[0].second, "2010-02-01");
  EXPECT_TRUE(
      Logged("CInstallHelper::Install HS2._.DE#EH~03.CAB not recorded in config.xml: "
             "HS2._.DE#EH~02.CAB of its chain failed"));

  // The next run, on a medium with the update repaired, brings it and those after it.
  Update("HS2._.DE#EH~02.CAB", 13, 15, "2010-03-01");
  // Once 13-15 is repaired, a silent next run brings it and 16-20, and the record moves to 20.
  CInstallHelper next(install.platform, install.t.ui);
  EXPECT_EQ(next.Install(&install.t.window, true, medium), 0);
  EXPECT_EQ(next.Run().ResultText(), "0;ok");
  EXPECT_EQ(ProductFile("data/u15.txt"), "2010-03-01");
  EXPECT_EQ(LastVersion(), "20");
}

// The success of the later cabinet does not replace the ignored failure as the run's result.
TEST_F(ChainGapTest, AnIgnoredFailureStaysTheResultWhenLaterCabinetsSucceed) {
  DamageUpdate();
  install.t.ui.boxAnswers = {kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(helper.Run().ResultText(), "4;error[" + install.t.ui.boxes[0].text + "]");
  EXPECT_TRUE(Logged(CabinetLine("HS2._.DE#EH~03.CAB", "OK")));
}

// With two ignored failures, the result carries the text of the first box.
TEST_F(ChainGapTest, TheFirstIgnoredFailureIsTheOneReported) {
  DamageUpdate();
  DamageUpdate("HS2._.DE#EH~03.CAB");
  install.t.ui.boxAnswers = {kIdIgnore, kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(install.t.ui.boxes.size(), 2u);
  EXPECT_EQ(helper.Run().ResultText(), "4;error[" + install.t.ui.boxes[0].text + "]");
  EXPECT_EQ(LastVersion(), "12");
}

// The database part at 11 fails and is ignored. Update 11-13 is still extracted, but both entries
// stay at 10.
TEST_F(DriverTest, AnIgnoredDatabaseCabinetHoldsTheRecordOfItsUpdates) {
  WriteConfigXml(R"(<root><cabfiles><cab name="HS2._.DE#EHDB" lastversion="10"/>)"
                 R"(<cab name="HS2._.DE#EH" lastversion="10"/></cabfiles></root>)");
  install.t.dir.Write("medium/HS2._.DE#EHDB0011.CAB", "MSCF damaged");
  MakeCabinet("HS2._.DE#EH~01.CAB",
              {{"version/HS2/HS2._.DE#EH.XML", test::VersionXml(11, 13, "x", "2010-05-01")},
               {"data/u13.txt", "13"}});
  WriteSetupXml(R"(<setup><cab name="HS2._.DE#EHDB0011.CAB" disk="1" version="1"/>
                   <cab name="HS2._.DE#EH~01.CAB" disk="1" version="1"/></setup>)");
  install.t.ui.boxAnswers = {kIdIgnore};
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(ProductFile("data/u13.txt"), "13");
  // The updates were made for the database at 11: without it nothing moves on.
  EXPECT_EQ(ConfigEntries("lastversion"), (std::vector<std::pair<std::string, std::string>>{
                                              {"HS2._.DE#EHDB", "10"}, {"HS2._.DE#EH", "10"}}));
}

// What the watched trees of a file system share with the test.
struct WatchState {
  std::vector<std::string> events;
  // Guards events. changed is notified at every noted event, so a waiting flush can see files
  // arrive.
  std::mutex mutex;
  std::condition_variable changed;
  // How many more flushes must wait for a file event before they go on.
  int flushesAhead = 0;
  // Makes the next flush fail once with EIO, without syncing.
  bool failFirstFlush = false;
  // Advanced by `msPerFile` for each file put in place, when given.
  test::RecordingClock* clock = nullptr;
  int64_t msPerFile = 0;
};

// Tells which cabinets the calls of the run on the product tree belong to, in the
// order they happened: a file put in place, a flush begun and ended, config.xml
// written. A flush that has a cabinet after it waits until that cabinet writes,
// so a run that flushed before going on could not pass.
class WatchedTree final : public ProductTree {
 public:
  WatchedTree(std::unique_ptr<ProductTree> inner, WatchState& state)
      : inner_(std::move(inner)), state_(state) {}

  const std::string& Root() const override { return inner_->Root(); }
  bool Contains(std::string_view path) const override { return inner_->Contains(path); }
  std::string FullPath(std::string_view path) override { return inner_->FullPath(path); }
  bool Inspect(std::string_view path, TreeEntry& kind) override {
    return inner_->Inspect(path, kind);
  }
  std::optional<uint64_t> FileSize(std::string_view path) override {
    return inner_->FileSize(path);
  }
  bool CreateDirectories(std::string_view dir) override { return inner_->CreateDirectories(dir); }
  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override {
    return inner_->Open(path, mode);
  }
  bool WriteFileAtomic(std::string_view path, std::string_view data) override {
    // For config.xml, notes which of the three cabinet names the written data holds, so the
    // replacements can be told apart.
    if (path.ends_with("config.xml")) {
      std::string names;
      for (const char* cab : {"KDS.A.DE.CAB", "KDS.B.DE.CAB", "KDS._.DE.CAB"}) {
        if (data.find(cab) != std::string_view::npos) names += std::string(" ") + cab;
      }
      Note("config" + names);
    }
    return inner_->WriteFileAtomic(path, data);
  }
  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override {
    return inner_->OpenUniqueFile(dir, prefix);
  }
  size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) override {
    return inner_->RemoveUniqueFiles(dir, prefix);
  }
  bool Replace(std::string_view from, std::string_view to) override {
    const bool replaced = inner_->Replace(from, to);
    // Advances the test clock before the file is noted, so the run sees time pass for each file
    // placed.
    if (state_.clock != nullptr) state_.clock->SleepMs(state_.msPerFile);
    Note("file " + FileNameOf(std::string(to)));
    return replaced;
  }
  bool RemoveFile(std::string_view path) override { return inner_->RemoveFile(path); }
  bool InUse(std::string_view path) override { return inner_->InUse(path); }
  bool SyncVolume() override {
    std::unique_lock lock(state_.mutex);
    // Pushes directly rather than through Note, which would try to lock the mutex this call
    // already holds.
    state_.events.push_back("flush");
    // The index just past the flush's own event; only file events from here on end the wait.
    const size_t begun = state_.events.size();
    if (state_.flushesAhead > 0) {
      --state_.flushesAhead;
      // Waits at most 5 seconds. A run that extracted only after the flush returned would let the
      // wait time out, and the order checks would fail.
      state_.changed.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::any_of(state_.events.begin() + static_cast<ptrdiff_t>(begun),
                           state_.events.end(),
                           [](const std::string& event) { return event.starts_with("file"); });
      });
    }
    if (state_.failFirstFlush) {
      state_.failFirstFlush = false;
      state_.events.push_back("flush failed");
      LastError::SetFromErrno(EIO);
      return false;
    }
    // Released before the real sync and Note, since Note takes the mutex itself.
    lock.unlock();
    const bool synced = inner_->SyncVolume();
    Note("flushed");
    return synced;
  }
  void ForgetDirectories() override { inner_->ForgetDirectories(); }

 private:
  void Note(const std::string& event) {
    const std::lock_guard lock(state_.mutex);
    state_.events.push_back(event);
    state_.changed.notify_all();
  }

  std::unique_ptr<ProductTree> inner_;
  WatchState& state_;
};

// The file system is the shared state too, so every tree it opens reports into the fs_.events the
// test reads.
class WatchingFileSystem final : public test::ForwardingFileSystem, public WatchState {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<ProductTree> OpenProductTree(std::string_view root) override {
    return std::make_unique<WatchedTree>(ForwardingFileSystem::OpenProductTree(root), *this);
  }
};

class FlushTest : public DriverTest {
 protected:
  FlushTest() {
    // The watched helper gets the medium, data version 35 and chain mode set directly on its run
    // and survey.
    watched_.Run().SetSourceDir(medium);
    watched_.Run().SetDataVersion(35);
    watched_.Survey().SetChainMode(true);
    MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "a"}});
    MakeCabinet("KDS.B.DE.CAB", {{"data/b.txt", "b"}});
    MakeCabinet("KDS._.DE.CAB", {{"data/c.txt", "c"}});
    WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/>
                     <cab name="KDS.B.DE.CAB" disk="1" version="1"/>
                     <cab name="KDS._.DE.CAB" disk="1" version="1"/></setup>)");
  }
  int RunWatched() { return watched_.Install(&install.t.window, true, medium); }
  std::vector<std::string> RecordsWithMsPerFile(int64_t msPerFile);
  // The position of the first event that is `event` or, with a trailing space,
  // begins with it and names `cabinet`; events.size() when there is none.
  size_t First(const std::string& event, const std::string& cabinet = {}, size_t from = 0) const {
    for (size_t i = from; i < fs_.events.size(); ++i) {
      const std::string& e = fs_.events[i];
      // With an empty cabinet the event must match exactly; otherwise it must begin with event and
      // contain the cabinet's name.
      if (cabinet.empty() ? e == event : e.starts_with(event) && e.find(cabinet) != e.npos) {
        return i;
      }
    }
    return fs_.events.size();
  }
  std::string Events() const {
    std::string all;
    for (const std::string& event : fs_.events) all += event + "\n";
    return all;
  }

  // Declared before platform_ and watched_, which are built from it in declaration order.
  WatchingFileSystem fs_{install.t.fs};
  Platform platform_{fs_,
                     *install.t.registry,
                     install.t.processes,
                     install.t.system,
                     install.env,
                     install.t.clock,
                     install.t.cabinets,
                     install.t.scripts,
                     *install.t.data,
                     install.t.restart,
                     install.t.lock,
                     install.t.stop};
  CInstallHelper watched_{platform_, install.t.ui};
};

TEST_F(FlushTest, ACabinetIsFlushedWhileTheNextIsExtractedAndRecordedOnlyAfterItsFlush) {
  // The first two flushes, of A and B, each wait for the next cabinet's file. The third has no
  // cabinet after it, so it does not wait.
  fs_.flushesAhead = 2;
  EXPECT_EQ(RunWatched(), 0) << Events();
  EXPECT_EQ(watched_.Run().ResultText(), "0;ok");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"KDS.A.DE.CAB", "a.txt"}, {"KDS.B.DE.CAB", "b.txt"}, {"KDS._.DE.CAB", "c.txt"}};
  for (const auto& [cabinet, file] : files) {
    // For each cabinet, the flush that ends after its file arrives must end before the first
    // config.xml that names it.
    const size_t written = First("file " + file);
    const size_t flushed = First("flushed", {}, written);
    const size_t recorded = First("config ", cabinet);
    ASSERT_LT(written, fs_.events.size()) << Events();
    EXPECT_LT(flushed, recorded) << cabinet << " recorded before its flush ended\n" << Events();
    EXPECT_LT(recorded, fs_.events.size()) << cabinet << " never recorded\n" << Events();
  }
  // The first two flushes saw the next cabinet's file arrive before they ended.
  const size_t firstFlush = First("flush");
  EXPECT_LT(First("file b.txt"), First("flushed", {}, firstFlush)) << Events();
  EXPECT_LT(First("file c.txt"), First("flushed", {}, First("flush", {}, firstFlush + 1)))
      << Events();
  EXPECT_EQ(ConfigEntries(),
            (std::vector<std::pair<std::string, std::string>>{
                {"KDS.A.DE.CAB", "1"}, {"KDS.B.DE.CAB", "1"}, {"KDS._.DE.CAB", "1"}}));
}

// Runs with the clock advanced by `msPerFile` for each file put in place; answers
// the replacements of config.xml, each as the cabinets it held.
std::vector<std::string> FlushTest::RecordsWithMsPerFile(int64_t msPerFile) {
  // Time now advances with each placed file, which decides how long a flushed cabinet waits for
  // its record.
  fs_.clock = &install.t.clock;
  fs_.msPerFile = msPerFile;
  EXPECT_EQ(RunWatched(), 0) << Events();
  // Nothing is recorded before the flush of the last cabinet it holds ended.
  EXPECT_LT(First("flushed", {}, First("file c.txt")), First("config ", "KDS._.DE.CAB"))
      << Events();
  std::vector<std::string> replacements;
  for (const std::string& event : fs_.events) {
    if (event.starts_with("config")) replacements.push_back(event);
  }
  return replacements;
}

TEST_F(FlushTest, CabinetsFlushedWithinTheWaitAreRecordedInOneReplacement) {
  // With no time passing, all three cabinets wait and go into a single replacement at the end.
  EXPECT_EQ(RecordsWithMsPerFile(0),
            std::vector<std::string>{"config KDS.A.DE.CAB KDS.B.DE.CAB KDS._.DE.CAB"})
      << Events();
}

TEST_F(FlushTest, AFlushedCabinetWaitsForItsRecordNoLongerThanASecond) {
  // A, flushed while B was extracted, has waited a second once C is extracted, and
  // goes with B, flushed by then; C follows at the end.
  EXPECT_EQ(RecordsWithMsPerFile(1000),
            (std::vector<std::string>{"config KDS.A.DE.CAB KDS.B.DE.CAB",
                                      "config KDS.A.DE.CAB KDS.B.DE.CAB KDS._.DE.CAB"}))
      << Events();
}

TEST_F(FlushTest, ACabinetWhoseFlushFailedIsNotRecorded) {
  // The first flush, of A, fails; the silent run ends with -1 and A is never recorded.
  fs_.failFirstFlush = true;
  EXPECT_EQ(RunWatched(), -1) << Events();
  EXPECT_EQ(watched_.Run().ResultText().rfind("4;error[", 0), 0u) << watched_.Run().ResultText();
  for (const auto& [name, version] : ConfigEntries()) EXPECT_NE(name, "KDS.A.DE.CAB");
  // The run ended at the failure: nothing after it waits unrecorded.
  EXPECT_EQ(First("config ", "KDS._.DE.CAB"), fs_.events.size()) << Events();
}

class RestartTest : public DriverTest {
 protected:
  // A registry store file, which the boot-time program reads too.
  RestartTest()
      : store_(install.t.dir.Sub("registry.db")),
        registry_(OpenSqliteRegistry(store_, nullptr)),
        restart_(*registry_, install.t.fs, install.t.processes, install.env) {}

  // The test platform, with the store's registry and the recording restart in place of its own.
  Platform WithStore() {
    Platform p = install.platform;
    return Platform{p.fs,       *registry_, p.processes, p.system, p.env,  p.clock,
                    p.cabinets, p.scripts,  p.data,      restart_, p.lock, p.stop};
  }
  void CopySettings() {
    auto setup = registry_->CreateKey(test::kSetupKey, reg_access::kAllAccess, RegView::k32);
    const std::string configuration = "A-1-35-4096-3";
    // The configuration is stored as binary bytes with a terminating zero.
    std::vector<uint8_t> bytes(configuration.begin(), configuration.end());
    bytes.push_back(0);
    setup->SetValue("Configuration", RegType::kBinary, bytes);
    registry_
        ->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", reg_access::kAllAccess,
                    RegView::k32)
        ->SetValue("ProductDir", RegType::kString,
                   RegStringData(install.productDir().substr(0, install.productDir().size() - 1)));
    auto languages =
        registry_->CreateKey(test::kLanguagesKey, reg_access::kAllAccess, RegView::k32);
    // One installed language, listed as a count and a numbered value.
    languages->SetValue("countOf", RegType::kDword, RegDwordData(1));
    languages->SetValue("LANGID#1", RegType::kDword, RegDwordData(1031));
  }

  // Declared in this order because registry_ is opened from store_ and restart_ is built on
  // registry_.
  std::string store_;
  std::unique_ptr<Registry> registry_;
  test::RecordingRestart restart_;
};

TEST_F(RestartTest, ALockedFileIsReplacedByTheBootTimeStep) {
  ASSERT_NE(registry_, nullptr);
  CopySettings();
  MakeCabinet("KDS.A.DE.CAB", {{"data/held.mdb", "new content"}, {"data/free.txt", "free"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  const std::string held = install.t.dir.Write("product/data/held.mdb", "old content");
  // A holder keeps a write lock on held.mdb while the run tries to replace it.
  test::LockHolder holder(test::LockKind::kFcntlWrite, held);
  ASSERT_TRUE(holder.WaitUntilHeld());

  // The restart question will be answered yes.
  install.t.ui.restartAnswers = {true};
  const Platform platform = WithStore();
  {
    CInstallHelper run(platform, install.t.ui);
    EXPECT_EQ(run.Install(&install.t.window, false, medium), 0);
    EXPECT_TRUE(run.Run().RebootNeeded());
    EXPECT_TRUE(run.Run().RestartAccepted());
    EXPECT_EQ(run.Run().ResultText(), "0;ok");
  }
  // The notice interrupts the cabinet's line, as the verdict follows the files.
  EXPECT_TRUE(Logged(CabinetLine("KDS.A.DE.CAB", "REBOOT, LOCKED FILE :" + held + "<_")));
  EXPECT_TRUE(Logged("NEED REBOOT"));
  EXPECT_EQ(install.t.ui.restartPrompts, 1);
  // The application restarts, once the result is written and the log closed.
  EXPECT_EQ(restart_.restarts, 0);
  // Until the boot-time step, the locked file keeps its old bytes, while the free file already has
  // its new ones.
  EXPECT_EQ(ProductFile("data/held.mdb"), "old content");
  EXPECT_EQ(ProductFile("data/free.txt"), "free");

  holder.Release();
  // Closes the store before the boot-time program opens it.
  registry_.reset();  // the machine goes down
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", store_);
  // tavo-replace-pending, pointed at the store through TAVO_REGISTRY, must exit 0, put the new
  // content in place and leave no extra file in data.
  const std::string command = std::string(TAVO_BIN_DIR) + "/tavo-replace-pending";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ProductFile("data/held.mdb"), "new content");
  std::vector<std::string> left;
  for (const DirEntry& entry : install.t.fs.FindFiles(install.productDir() + "data", "*")) {
    left.push_back(entry.name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"free.txt", "held.mdb"}));
}

// A silent run still needs the reboot, but it neither asks about nor performs a restart.
TEST_F(RestartTest, ASilentRunNeverAsksToRestart) {
  ASSERT_NE(registry_, nullptr);
  CopySettings();
  MakeCabinet("KDS.A.DE.CAB", {{"data/held.txt", "new"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  const std::string held = install.t.dir.Write("product/data/held.txt", "old");
  test::LockHolder holder(test::LockKind::kFlockExclusive, held);
  ASSERT_TRUE(holder.WaitUntilHeld());
  const Platform platform = WithStore();
  CInstallHelper run(platform, install.t.ui);
  EXPECT_EQ(run.Install(&install.t.window, true, medium), 0);
  EXPECT_TRUE(run.Run().RebootNeeded());
  EXPECT_EQ(install.t.ui.restartPrompts, 0);
  EXPECT_EQ(restart_.restarts, 0);
  EXPECT_TRUE(Logged("NEED REBOOT"));
}

// Records each call of a SQL Server tool and fails, like the real tools, when a
// file it is given is not there: the package (/f), the index script (-i) and the
// database file named in the package tool's command file.
constexpr const char* kFakeSqlTool = R"SH(#!/bin/sh
calls='@STATE@/calls'
echo "$(basename "$0") $*" >> "$calls"
[ -f '@STATEMENTS@' ] && echo "statement file present" >> "$calls"
prev=
for a in "$@"; do
  case "$prev" in
    /f|-i) [ -f "$a" ] || { echo "missing $a" >> "$calls"; exit 3; } ;;
    /CommandFile)
      mdb=$(sed -n 's/.*"Data Source=\([^;]*\);Provider=Microsoft.Jet.*/\1/p' "$a")
      [ -f "$mdb" ] || { echo "missing $mdb" >> "$calls"; exit 3; }
      echo "imports $mdb" >> "$calls" ;;
  esac
  prev=$a
done
exit 0
)SH";

class ServerDataTest : public DriverTest {
 protected:
  ServerDataTest() {
    // Data version 50 in both the configuration and the control file.
    install.SetConfiguration("A-1-50-4096-3");
    WriteControl(R"(<root><init version="50"/></root>)");
    const std::string state = install.t.dir.Sub("state");
    install.t.fs.CreateDirectories(state);
    calls_ = state + "/calls";
    std::string tool = kFakeSqlTool;
    // Replaces @STATE@ first, then @STATEMENTS@, 7 and 12 characters long. The search for @STATE@
    // cannot hit @STATEMENTS@, whose STATE is followed by M.
    tool.replace(tool.find("@STATE@"), 7, state);
    tool.replace(tool.find("@STATEMENTS@"), 12, install.productDir() + "data/setupSql.xml");
    // The same fake stands for both tools. The registry values below lead the run to them, one in
    // the 64-bit view and one in the 32-bit view.
    install.WriteFile("sql/bin/sqlcmd", tool, 0755);
    install.WriteFile("dts/bin/dtexec", tool, 0755);
    install.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup",
                      "SQLPath", install.t.dir.Sub("sql"), RegView::k64);
    install.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\SSIS\\Setup\\DTSPath", "",
                      install.t.dir.Sub("dts"), RegView::k32);
    // The credentials file is written readable by its owner only.
    install.env.values["TAVO_CREDENTIALS"] = install.WriteFile(
        "etc/credentials.conf", "SqlAdminPassword=pw1\nDatabasePasswords.dbsvrfi=pw2\n", 0600);
    // The packages as the release spells them; the medium's MDB is in upper case.
    install.t.dir.Write("product/datasetup/dbsvrfi.dtsx", "package");
    install.t.dir.Write("product/datasetup/dbsvrfi_index.sql", "script");
    install.t.fs.CreateDirectories(install.productDir() + "sqlserverdata/mdfs");
    install.t.fs.CreateDirectories(install.productDir() + "data");
    // The digest list holds each file's MD5 followed by two spaces and the name;
    // FillExpectedDigests is called only after the list and its variable are in place.
    install.env.values["TAVO_DIGESTS"] = install.WriteFile(
        "release/digests.md5",
        Md5Hex("package") + "  dbsvrfi.dtsx\n" + Md5Hex("script") + "  dbsvrfi_index.sql\n", 0644);
    helper.Databases().FillExpectedDigests();
    // The server's databases are SQLite files here.
    install.SetString(kDataAccessKey, "SQLOLEDB",
                      "Driver=SQLite3;Database=" + install.t.dir.Sub("db") + "/%Database%.db;",
                      RegView::k32);
    install.t.fs.CreateDirectories(install.t.dir.Sub("db"));
  }
  std::vector<std::string> Calls() const {
    return test::Installation::Lines(test::TempDir::Read(calls_));
  }

  std::string calls_;
};

TEST_F(ServerDataTest, TheDatabasesACabinetBringsAreImportedAndMaintained) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/DBSVRFI.MDB", "jet data"}, {"data/readme.txt", "r"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1">
      <f name="data\DBSVRFI.MDB" size="8"/><f name="data\readme.txt" size="1"/></cab></setup>)");
  EXPECT_EQ(Run(true), 0);
  EXPECT_EQ(helper.Run().ResultText(), "0;ok");

  // Each tool call writes its own line, followed by the statement-file line whenever that file
  // exists, so calls[1] shows the file was there at the first call.
  const std::vector<std::string> calls = Calls();
  const std::string mdb = install.productDir() + "data/DBSVRFI.MDB";
  EXPECT_NE(std::find(calls.begin(), calls.end(), "imports " + mdb), calls.end())
      << ::testing::PrintToString(calls);
  for (const std::string& call : calls)
    EXPECT_EQ(call.rfind("missing", 0), std::string::npos) << call;
  // The statement file was built during the survey, before the first import.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "statement file present");
  // The database fix-up comes after the import, once.
  const auto fixUps = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find("dbsvrfz") != std::string::npos && call.rfind("sqlcmd", 0) == 0;
  });
  EXPECT_EQ(fixUps, 1);
  // The statement file was still present at the last tool call, so its removal comes after the
  // tools.
  EXPECT_NE(calls.back().find("statement file present"), std::string::npos);
  EXPECT_TRUE(install.t.fs.FileExists(install.productDir() + "sqlserverdata/mdfs/DBSVRFI.txt"));
  // The statements ran against the server and the file is gone.
  const auto lines = LogLines();
  // The statements ran against the server for DBSVRFI, logged with the host name.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("OK :TESTHOST: DBSVRFI", 0) == 0;
  })) << install.LogText();
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/setupSql.xml"));
}

}  // namespace
}  // namespace tavo
