// tavo-datasetup run as a calling program runs it: on a medium and an installation
// generated in a temporary directory, the settings store named by TAVO_REGISTRY.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/message_catalogue.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/text.h"
#include "support/cabinet_packing.h"
#include "support/child_processes.h"
#include "support/lock_holder.h"
#include "support/numbered_medium.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/stored_installation.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

using test::TempDir;
using Result = test::ProgramResult;

class DataSetupTest : public test::StoredInstallationTest {
 protected:
  // The environment of a run that waits at `gate` before its 1001st file.
  std::vector<std::string> HeldAtTheThousandthFile(const test::ChildGate& gate) const {
    // A null ASAN_OPTIONS becomes empty, so the value then starts with ":". The appended
    // verify_asan_link_order=0 turns off the AddressSanitizer check that its runtime is loaded
    // first, which the LD_PRELOAD shim below would otherwise fail.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The pause path "f1000." names the 1001st file, because the numbered files start at f0 (the
    // last of 2000 is f1999). TAVO_REGISTRY points the run at this fixture's store, and LC_ALL=C
    // keeps the prompts the tests wait for in English.
    return {
        "TAVO_REGISTRY=" + store_,
        "LC_ALL=C",
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
        std::string("LD_PRELOAD=") + TAVO_KILL_POINT_SHIM,
        "TAVO_PAUSE_AT_PATH=f1000.",
        "TAVO_PAUSE_GATE=" + gate.Path()};
  }

  // A medium with one cabinet of two files, its list and a control file.
  void OneCabinet() {
    // An ASSERT here only returns from this helper, not from the calling test. Callers that must
    // stop on a failed packing check HasFatalFailure themselves, as the parameterised test does.
    ASSERT_TRUE(test::PackCabinet(dir_.Sub("cabsrc"), medium_ + "/KDS.A.DE.CAB",
                                  {{"data/a.txt", "first"}, {"data/b.txt", "second"}}));
    // Both cabinet entries are on disk 1, so the run never asks for another disc.
    dir_.Write("medium/setup.xml",
               R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"/></setup>)");
    // Version 35 is what the third field of the store's Configuration value must match:
    // "A-1-36-4096-3" is refused as "false version(36 ? 35)".
    dir_.Write("medium/control.xml", R"(<root><init version="35" title="Data update"/></root>)");
  }
};

// /S with /D is the silent run: nothing on standard output, and the result goes into two files
// inside the medium directory.
TEST_F(DataSetupTest, SilentDropsRunWritesTheResultBesideTheMedium) {
  OneCabinet();
  const Result result = Run({"/S", "/D", medium_});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // No product file was held open, so no replacement waits for a restart and reboot is false.
  EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrortext.txt"), "ok: reboot=false");
  EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrorlevel.txt"), "0");
  EXPECT_EQ(TempDir::Read(product_ + "/data/b.txt"), "second");
  EXPECT_NE(Log().find("CSetupDlg:: OK"), std::string::npos);
}

TEST_F(DataSetupTest, CommandLinesOfTheSameMeaning) {
  OneCabinet();
  // Flags are taken in either case, with "/" or "-", in long or short form and before or after the
  // medium. "/V 35" names the same version the control file carries.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/s", "/drops", "/V", "35", medium_},
        std::vector<std::string>{medium_, "-V", "35", "-S", "-D"}}) {
    // Without this, the second command line could pass on the first one's result file.
    std::remove((medium_ + "/_dropserrortext.txt").c_str());
    const Result result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrortext.txt"), "ok: reboot=false");
  }
}

TEST_F(DataSetupTest, RunModeAfterAnErrorWritesTheResultIntoTheLogDirectory) {
  OneCabinet();
  // Removing the Configuration value makes the run fail when it opens it. That gives run mode an
  // error result to write.
  Store()->OpenKey(kSetupKey, reg_access::kAllAccess, RegView::k32)->DeleteValue("Configuration");
  const Result result = Run({"/D", "/R", medium_});
  // Run mode (/R) writes its result into the product's Log directory and never beside the medium.
  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_EQ(TempDir::Read(product_ + "/Log/errortext.txt"),
            "error[Error: Failed to open Registry Key 'Setup\\Configuration']: reboot=false");
  EXPECT_EQ(TempDir::Read(product_ + "/Log/errorlevel.txt"), "5");
  EXPECT_FALSE(Exists(medium_ + "/_dropserrortext.txt"));
}

TEST_F(DataSetupTest, AMediumOfAnotherVersionIsRefused) {
  OneCabinet();
  // Only the third field differs from the control file's 35.
  SetConfiguration(*Store(), "A-1-36-4096-3");
  const Result result = Run({"/S", "/D", medium_});
  // Status 9 is the refusal, yet the level file holds "0": the refusal shows only in the text
  // file.
  EXPECT_EQ(result.status, 9) << result.err;
  EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrortext.txt"),
            "false version(36 ? 35): reboot=false");
  EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrorlevel.txt"), "0");
}

// Without its settings store the run ends, and its caller finds no earlier result
// that could pass for this run's. Only tavo-reg makes a store.
TEST_F(DataSetupTest, AStoreThatCannotBeOpenedLeavesNoEarlierResult) {
  OneCabinet();
  struct Case {
    const char* name;
    std::string store;
    const char* says;
  };
  // "missing" lies under a directory that does not exist; "damaged" is 4096 'x' bytes where a
  // database is expected. dir_.Write returns the path it wrote.
  const Case cases[] = {
      {"missing", dir_.Sub("nowhere/tavo/registry.db"), "it does not exist"},
      {"damaged", dir_.Write("garbage/registry.db", std::string(4096, 'x')), "registry.db"},
  };
  // Created before the snapshots are taken, so the lock file that each run keeps beside the store
  // is not counted among the changes.
  dir_.Write("garbage/registry.db.lock", "");  // the installation's lock, kept by every run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stale results are written first, so the run must remove them rather than merely not write
    // them.
    dir_.Write("medium/_dropserrortext.txt", "ok: reboot=false");
    dir_.Write("medium/_dropserrorlevel.txt", "0");
    // For the missing store this directory does not exist, so the snapshot before the run is
    // empty.
    const std::string storeDir = std::filesystem::path(c.store).parent_path();
    const auto before = test::TreeSnapshot(storeDir);
    // The fixture's store path is switched, so every Run below uses the case's store.
    store_ = c.store;
    const Result result = Run({"/S", "/D", medium_});
    EXPECT_EQ(result.status, 9) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_FALSE(Exists(medium_ + "/_dropserrortext.txt"));
    EXPECT_FALSE(Exists(medium_ + "/_dropserrorlevel.txt"));
    EXPECT_FALSE(Exists(product_ + "/data/a.txt"));
    // Only the missing case has an empty snapshot. There, even the directories above the store
    // must not be created.
    if (before.empty()) {
      EXPECT_FALSE(Exists(dir_.Sub("nowhere"))) << "nothing is made for a missing store";
    }
    // A plan against the same store is refused with the same status. The comparison after it
    // covers both runs' effects on the store's directory.
    EXPECT_EQ(Run({"--plan", medium_}).status, 9);
    EXPECT_EQ(test::ChangedPaths(before, test::TreeSnapshot(storeDir)), std::vector<std::string>{});
  }
}

TEST_F(DataSetupTest, AStartThatNeedsAUserWithoutOneEndsAtOnce) {
  OneCabinet();
  // Neither /S nor /R, and the run has no display and no terminal, so it ends with status 1 and no
  // result files are written.
  const Result result = Run({"/D", medium_});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no display and no terminal"), std::string::npos) << result.err;
  EXPECT_NE(Log().find("no display and no terminal"), std::string::npos);
  EXPECT_FALSE(Exists(medium_ + "/_dropserrortext.txt"));
  EXPECT_FALSE(Exists(product_ + "/Log/errortext.txt"));
  EXPECT_FALSE(Exists(product_ + "/data/a.txt"));
}

TEST_F(DataSetupTest, ADisplayThatFailsIsReportedOnce) {
  OneCabinet();
  const std::string toolkitSays = "Unable to initialize GTK+";
  // DISPLAY=:4095 names a display that no server answers, and WAYLAND_DISPLAY is cleared, so the
  // window toolkit fails to start.
  const struct {
    const char* ui;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"", {medium_}, 1},        // the window was the only choice
      {"gui", {medium_}, 1},     // forced
      {"", {"/R", medium_}, 0},  // run mode goes on without a user
  };
  for (const auto& c : cases) {
    // The environment is a shell prefix, so the store path is quoted. Standard error also goes to
    // a file in the test directory.
    const test::ProgramResult result =
        test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(store_) + " TAVO_UI=" + c.ui +
                             " DISPLAY=:4095 WAYLAND_DISPLAY=",
                         "tavo-datasetup", c.args, dir_.Sub("stderr.txt"));
    EXPECT_EQ(result.status, c.status) << c.args.front() << ": " << result.err;
    // The toolkit's message must appear exactly once: it is searched for a second time starting
    // just past the first match.
    const size_t first = result.err.find(toolkitSays);
    EXPECT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(toolkitSays, first + 1), std::string::npos) << result.err;
  }
}

TEST_F(DataSetupTest, NoServerIsRefusedInTheUsersLanguage) {
  OneCabinet();
  // Without InstallType the installation counts as having no server, and the run is refused with
  // status 9.
  Store()->OpenKey(kSetupKey, reg_access::kAllAccess, RegView::k32)->DeleteValue("InstallType");
  // LC_ALL and LC_MESSAGES are cleared so that LANG decides the language, by POSIX locale
  // precedence. 3079 and 1033 are the Windows locale identifiers for de-AT and en-US.
  const Result result = Run({"/S", "/D", medium_}, "LC_ALL= LC_MESSAGES= LANG=de_AT.UTF-8");
  EXPECT_EQ(result.status, 9) << result.err;
  EXPECT_NE(Log().find(LookupAppString(115, 3079, "Tavo")), std::string::npos) << Log();
  // A fixed German phrase is checked as well, so a lookup that fell back to another language both
  // here and in the program would not pass.
  EXPECT_NE(Log().find("Kein Tavowin- Server"), std::string::npos);
  EXPECT_FALSE(Exists(medium_ + "/_dropserrortext.txt"));
}

TEST_F(DataSetupTest, AUserWhoCannotWriteTheStoreIsRefused) {
  OneCabinet();
  std::string prefix;
  std::string program = "tavo-datasetup";
  // As root, file modes do not stop a write, so a read-only store alone would not cause a refusal.
  // The run is made as nobody instead.
  if (geteuid() == 0) {
    // The store stays root's; the program runs as nobody, who may only read it. A copy
    // of it in the test's directory, which nobody may reach wherever the build is.
    chmod(store_.c_str(), 0644);
    // nobody must still reach the store to read it, so the directory above it is opened to others.
    chmod(dir_.Sub("var").c_str(), 0755);
    program = dir_.Sub("tavo-datasetup");
    // copy_file fails if the target already exists, so the test directory must not hold this name
    // yet.
    ASSERT_TRUE(std::filesystem::copy_file(std::string(TAVO_BIN_DIR) + "/tavo-datasetup", program));
    // setpriv runs env as nobody with no supplementary groups. The prefix is followed by "
    // LC_ALL=C" and the program path, forming one env command line.
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups env";
  } else {
    // Without root, a read-only mode on the store is enough for the write to fail.
    chmod(store_.c_str(), 0444);
  }
  const Result result = Run({"/S", "/D", medium_}, prefix + " LC_ALL=C", program);
  EXPECT_EQ(result.status, 9) << result.err;
  // Message 116 in en-US is the refusal for a store that cannot be written.
  EXPECT_NE(Log().find(LookupAppString(116, 1033, "Tavo")), std::string::npos)
      << result.err << Log();
  EXPECT_FALSE(Exists(medium_ + "/_dropserrortext.txt"));
}

// A caller that starts the program unattended: silent with the result beside the
// medium, or in run mode with neither display nor terminal (no TAVO_UI, no DISPLAY,
// standard input from /dev/null, a session of its own). Whatever the run meets, it
// answers as a silent run does and never waits for a user.
class UnattendedRunTest;
// One unattended scenario. prepare is a member-function pointer into the test class, which is why
// that class is declared before it. resultText is compared only as a prefix of the result text.
struct UnattendedCase {
  const char* name;
  std::vector<std::string> flags;
  void (UnattendedRunTest::*prepare)();
  const char* resultText;  // the start of errortext.txt
  const char* level;       // errorlevel.txt
  int status;
};

// The using-declarations make the base's directory, medium and product paths public members of the
// parameterised class.
class UnattendedRunTest : public DataSetupTest,
                          public ::testing::WithParamInterface<UnattendedCase> {
 public:
  using DataSetupTest::dir_;
  using DataSetupTest::medium_;
  using DataSetupTest::product_;

  // Another process holds the product file that the cabinet replaces.
  void LockProductFile() {
    OneCabinet();
    // The product file gets content "old", so the test can later see that the run did not
    // overwrite it.
    held_ = dir_.Write("product/data/a.txt", "old");
    // A write lock from another process keeps the run from replacing the file. WaitUntilHeld
    // avoids starting the run before the lock exists.
    holder_ = std::make_unique<test::LockHolder>(test::LockKind::kFcntlWrite, held_);
    ASSERT_TRUE(holder_->WaitUntilHeld());
  }
  void DamageCabinet() {
    OneCabinet();
    const std::string cabinet = medium_ + "/KDS.A.DE.CAB";
    const std::string bytes = TempDir::Read(cabinet);
    // Cutting off the last 10 bytes leaves a cabinet whose contents cannot be fully read.
    dir_.Write("medium/KDS.A.DE.CAB", bytes.substr(0, bytes.size() - 10));
  }
  void NeedMissingDisc() {
    OneCabinet();
    // The second cabinet is listed on disk 2, which nothing provides. An unattended run must
    // answer the disc question itself, which ends the run as "user abort".
    dir_.Write("medium/setup.xml",
               R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"/>)"
               R"(<cab name="KDS.B.DE.CAB" disk="2" version="2010-01-01"/></setup>)");
  }

  // Appending "errortext.txt" gives "<medium>/_dropserrortext.txt" for /S and
  // "<product>/Log/errortext.txt" for /R, since the silent prefix ends in "_drops" and not in a
  // slash.
  std::string ResultDirectory() const {
    return GetParam().flags[0] == "/S" ? medium_ + "/_drops" : product_ + "/Log/";
  }

  // This path stays empty unless LockProductFile ran, and the test skips the pending-rename checks
  // when it is empty.
  std::string held_;
  std::unique_ptr<test::LockHolder> holder_;
};

TEST_P(UnattendedRunTest, AnswersAsASilentRunAndNeverWaits) {
  const UnattendedCase& c = GetParam();
  (this->*c.prepare)();
  // Stops here when the prepare step's ASSERT only returned from the helper.
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> args = c.flags;
  args.push_back(medium_);
  // A run that waits for a user is stopped and fails the test instead of hanging it.
  const std::string restarted = dir_.Sub("restarted");
  // The shell's standard input becomes /dev/null. setsid --wait starts a new session with no
  // controlling terminal and passes on the exit status. timeout ends a hanging run, and its status
  // of 124 would then fail the status check. The reboot command only creates a file, so a restart
  // attempt is visible and harmless.
  const Result result =
      Run(args, "exec </dev/null; timeout 120 setsid --wait env TAVO_REBOOT_COMMAND=" +
                    QuoteArgument("touch " + QuoteArgument(restarted)));
  EXPECT_EQ(result.status, c.status) << result.err;
  const std::string text = TempDir::Read(ResultDirectory() + "errortext.txt");
  // resultText is a prefix: for a damaged cabinet the text goes on with the cabinet's path.
  EXPECT_EQ(text.substr(0, std::string(c.resultText).size()), c.resultText) << text;
  EXPECT_EQ(TempDir::Read(ResultDirectory() + "errorlevel.txt"), c.level);
  EXPECT_FALSE(Exists(restarted)) << "an unattended run restarted the machine";
  if (held_.empty()) return;
  // The locked file keeps its content until the replacement at the next start,
  // which the store holds.
  EXPECT_EQ(TempDir::Read(held_), "old");
  // The store records the replacement for the next start as a source holding the new content and
  // the locked file as its target.
  std::vector<PendingRename> pending;
  ASSERT_EQ(ReadPendingRenames(*Store(), pending), kRegOk);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(PendingRenamePath(pending[0].target), held_);
  EXPECT_EQ(TempDir::Read(PendingRenamePath(pending[0].source)), "first");
}

// Each of the three faults is run once silent and once in run mode, with the same expected result
// in both.
INSTANTIATE_TEST_SUITE_P(Callers, UnattendedRunTest,
                         ::testing::ValuesIn(std::vector<UnattendedCase>{
                             {"SilentLockedFile",
                              {"/S", "/D"},
                              &UnattendedRunTest::LockProductFile,
                              "ok: reboot=true",
                              "0",
                              0},
                             {"RunModeLockedFile",
                              {"/R", "/D"},
                              &UnattendedRunTest::LockProductFile,
                              "ok: reboot=true",
                              "0",
                              0},
                             {"SilentDamagedCabinet",
                              {"/S", "/D"},
                              &UnattendedRunTest::DamageCabinet,
                              "error[damaged cabinet '",
                              "4",
                              4},
                             {"RunModeDamagedCabinet",
                              {"/R", "/D"},
                              &UnattendedRunTest::DamageCabinet,
                              "error[damaged cabinet '",
                              "4",
                              4},
                             {"SilentMissingDisc",
                              {"/S", "/D"},
                              &UnattendedRunTest::NeedMissingDisc,
                              "user abort: reboot=false",
                              "2",
                              2},
                             {"RunModeMissingDisc",
                              {"/R", "/D"},
                              &UnattendedRunTest::NeedMissingDisc,
                              "user abort: reboot=false",
                              "2",
                              2},
                         }),
                         [](const ::testing::TestParamInfo<UnattendedCase>& row) {
                           // The case's name becomes the test's suffix, so it must be unique and a
                           // valid identifier.
                           return row.param.name;
                         });

TEST_F(DataSetupTest, HelpAndVersion) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The help text must mention each flag, each environment variable, the exit statuses, the log's
  // place and the result files. The iconv line suggests the log is written as UTF-16LE.
  for (const char* word :
       {"/S", "/DROPS", "/RUN", "/VERSION", "TAVO_UI", "TAVO_REGISTRY", "TAVO_CREDENTIALS",
        "Exit status", "  9  refused", "<product>/Log/TavoDataLog.log",
        "iconv -f UTF-16LE -t UTF-8", "_dropserrortext.txt", "errorlevel.txt"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tavo-datasetup 3.52\n");
}

// A mistyped TAVO_UI is said once and the front end chosen as without it.
TEST_F(DataSetupTest, AnUnknownFrontEndNameIsReported) {
  OneCabinet();
  // The program is started through /usr/bin/env, so TAVO_UI is set for the program alone. An
  // unknown value is only warned about, and the silent run still succeeds.
  const Result result =
      Run({"TAVO_UI=windowed", std::string(TAVO_BIN_DIR) + "/tavo-datasetup", "/S", "/D", medium_},
          "", "/usr/bin/env");
  EXPECT_EQ(result.status, 0) << result.err;
  // Standard error must hold exactly this one line.
  EXPECT_EQ(result.err,
            "tavo-datasetup: TAVO_UI=windowed is none of gui, console and none; the front end "
            "is chosen as without it\n");
  EXPECT_EQ(TempDir::Read(medium_ + "/_dropserrortext.txt"), "ok: reboot=false");
}

struct WrongCommandLine {
  std::vector<std::string> args;
  int status;
  // Help requests print usage on standard output with status 0. Unknown options print it on
  // standard error with status 1.
  bool usageOnStdout;  // else on standard error
};

TEST_F(DataSetupTest, ACommandLineThatAsksForNoRunChangesNothing) {
  OneCabinet();
  // The store, the installation and the medium; the runs' own output lands beside them.
  const auto state = [&] {
    std::map<std::string, std::string> all;
    for (const std::string& root : {dir_.Sub("var"), product_, medium_}) {
      for (const auto& [path, entry] : test::TreeSnapshot(root)) all[root + "/" + path] = entry;
    }
    return all;
  };
  const auto before = state();
  // Help spellings win over the run flags that follow them. "--plann" is not taken as "--plan",
  // and "--json" is not a known option.
  const WrongCommandLine cases[] = {
      {{"--Help", "/S", "/D", medium_}, 0, true},   {{"-h", "/S", "/D", medium_}, 0, true},
      {{"/?", "/S", "/D", medium_}, 0, true},       {{"--json", "/S", "/D", medium_}, 1, false},
      {{"--plann", "/S", "/D", medium_}, 1, false},
  };
  for (const WrongCommandLine& c : cases) {
    const Result result = Run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << shown << result.err;
    const std::string& usage = c.usageOnStdout ? result.out : result.err;
    EXPECT_NE(usage.find("usage: tavo-datasetup"), std::string::npos) << shown;
    // The state is compared after every case, so a change is traced to the command line that made
    // it.
    EXPECT_EQ(test::ChangedPaths(before, state()), std::vector<std::string>{}) << shown;
  }
}

TEST_F(DataSetupTest, APlanInCapitalsIsAPlanAndRunsNothing) {
  OneCabinet();
  // "--PLAN" is taken case-insensitively. The plan names the cabinet but extracts nothing and
  // writes no log.
  const Result result = Run({"--PLAN", "/S", medium_});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("KDS.A.DE.CAB"), std::string::npos) << result.out;
  EXPECT_FALSE(Exists(product_ + "/data/a.txt"));
  EXPECT_FALSE(Exists(product_ + "/Log/TavoDataLog.log"));
}

TEST_F(DataSetupTest, APlanOfAMissingTopLevelPathSaysSo) {
  const Result result = Run({"--plan", "/no-such-medium-here"});
  // A plan reports a missing path with status 8. A run reports the same medium problem with status
  // 5, as the next test shows.
  EXPECT_EQ(result.status, 8);
  EXPECT_EQ(result.err,
            "tavo-datasetup: no data medium at /no-such-medium-here: it does not exist\n");
}

// A medium that is none ends the run before its stages; its result goes only into a
// directory the caller named, never beside the program or into the caller's directory.
TEST_F(DataSetupTest, AWrongMediumEndsTheRunBeforeItsStages) {
  OneCabinet();
  // The caller's directory holds a control file with a preinstall stage that touches a file. If
  // that directory were taken as the medium, or the stages ran, "stage-ran" would appear.
  dir_.Write("control.xml",
             "<root><init version=\"35\"/><preinstall><SHELL "
             "jsCommandExpr=\"'touch stage-ran'\"/></preinstall></root>");
  // A directory that exists but holds none of the medium's files. Only here is there a named
  // directory to take the result.
  std::filesystem::create_directories(dir_.Sub("empty"));
  dir_.Write("empty/readme.txt", "no data here");
  struct Case {
    std::vector<std::string> args;
    std::string problem;
    std::string resultDir;  // where the result files belong; empty: nowhere
  };
  // The last case gives no medium, so the program looks in its own directory. That directory must
  // neither be taken as a medium nor receive the result.
  const Case cases[] = {
      {{"/S", "/D", dir_.Sub("absent")}, dir_.Sub("absent") + ": it does not exist", ""},
      {{"/S", "/D", "/no-such-medium-here"}, "/no-such-medium-here: it does not exist", ""},
      {{"/S", "/D", medium_ + "/setup.xml"},
       medium_ + "/setup.xml: it is a file, not a directory",
       ""},
      {{"/S", "/D", dir_.Sub("empty")},
       dir_.Sub("empty") +
           ": it holds no cabinet list (setup.xml), control file (control.xml) or cabinet (*.cab)",
       dir_.Sub("empty")},
      {{"/S", "/D"}, std::string(TAVO_BIN_DIR) + ": it holds no cabinet list", ""},
  };
  // Snapshot of the program's directory, compared after all cases to prove that nothing was
  // written beside the program.
  const auto programDir = test::TreeSnapshot(TAVO_BIN_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    // The shell first changes into the test directory, which becomes the caller's directory
    // checked below.
    const Result result = Run(c.args, "cd " + QuoteArgument(dir_.path()) + " &&");
    EXPECT_EQ(result.status, 5) << result.err;
    // On standard error the run reports its level and result text as "5;error[...".
    EXPECT_NE(result.err.find("tavo-datasetup: 5;error[no data medium at " + c.problem),
              std::string::npos)
        << result.err;
    EXPECT_NE(Log().find("no data medium at " + c.problem), std::string::npos);
    EXPECT_FALSE(Exists(dir_.Sub("_dropserrortext.txt"))) << "the caller's directory";
    if (!c.resultDir.empty()) {
      EXPECT_EQ(TempDir::Read(c.resultDir + "/_dropserrortext.txt"),
                "error[no data medium at " + c.problem + "]");
      EXPECT_EQ(TempDir::Read(c.resultDir + "/_dropserrorlevel.txt"), "5");
    }
  }
  EXPECT_EQ(test::ChangedPaths(programDir, test::TreeSnapshot(TAVO_BIN_DIR)),
            std::vector<std::string>{});
  EXPECT_FALSE(Exists(dir_.Sub("stage-ran")));
  EXPECT_FALSE(Exists(product_ + "/data/a.txt"));
}

TEST_F(DataSetupTest, AConsoleRunCancelledDuringTheExtraction) {
  // Enough files that the extraction is still going when the cancel is answered.
  test::WriteNumberedFilesMedium(dir_, "medium", 2000);
  dir_.Write("medium/control.xml", R"(<root><init version="35" title="Data update"/></root>)");

  // The run waits at the gate before its 1001st file until the cancel is typed, so
  // that the extraction is still going when it is answered, however fast it runs.
  const test::ChildGate gate(dir_);
  const std::vector<std::string> env = HeldAtTheThousandthFile(gate);

  // The run's standard input and output are this terminal, so it asks its questions there.
  test::PseudoTerminal pty(100);
  const pid_t pid = test::StartOnTerminal({medium_}, env, pty.ProgramFd(), dir_.Sub("stderr.txt"));
  // The whole opening screen is matched, paths and message 113 included, up to the prompt.
  ASSERT_TRUE(pty.WaitFor("== Data update ==\nMedium:            " + medium_ +
                          "\nProduct directory: " + product_ + "/\nData version:      35\n" +
                          LookupAppString(113, 1033, "Tavo") +
                          "\n[O]K / [C]ancel / [I]nfo about setup... > "))
      << pty.Transcript();
  pty.Type("o\n");
  ASSERT_TRUE(pty.WaitFor(LookupAppString(106, 1033, "Tavo"))) << pty.Transcript();
  // The cancel is typed while the run is held at the gate, and only then is the gate opened. The
  // cancel therefore arrives with the extraction still under way.
  ASSERT_TRUE(gate.Release([&] { pty.Type("c\n"); }));
  ASSERT_TRUE(pty.WaitFor(LookupAppString(104, 1033, "Tavo"))) << pty.Transcript();
  ASSERT_TRUE(pty.WaitFor("[Y]es / [N]o > ")) << pty.Transcript();
  pty.Type("y\n");
  // After the confirmation, message 102 is shown and the run ends with the cancel status 3.
  ASSERT_TRUE(pty.WaitFor(LookupAppString(102, 1033, "Tavo"))) << pty.Transcript();
  EXPECT_EQ(test::ExitStatus(pid), 3) << TempDir::Read(dir_.Sub("stderr.txt"));
  EXPECT_NE(Log().find("CSetupDlg:: ABORT"), std::string::npos);
  // The last file is missing, so the cancel stopped the extraction before its end.
  EXPECT_FALSE(Exists(product_ + "/data/f1999.txt"));
  // The progress counted against the total of 2000 files.
  EXPECT_NE(pty.Transcript().find("/2000"), std::string::npos) << pty.Transcript();
}

TEST_F(DataSetupTest, AnIgnoredCabinetFailureStaysTheResultOfTheRun) {
  OneCabinet();
  // A damaged cabinet before the good one: the good one succeeds after the Ignore.
  dir_.Write("medium/KDS._.DE.CAB", "MSCF damaged");
  dir_.Write("medium/setup.xml", R"(<setup><cab name="KDS._.DE.CAB" disk="1" version="1"/>
      <cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"/></setup>)");
  test::PseudoTerminal pty(100);
  // A terminal with /R lets run mode ask whether to ignore the failure.
  const pid_t pid =
      test::StartOnTerminal({"/R", "/D", medium_}, {"TAVO_REGISTRY=" + store_, "LC_ALL=C"},
                            pty.ProgramFd(), dir_.Sub("stderr.txt"));
  ASSERT_TRUE(pty.WaitFor("[I]gnore")) << pty.Transcript();
  pty.Type("i\n");
  // The good cabinet is still extracted after the Ignore, but the ignored failure decides the
  // status (4) and the result text.
  EXPECT_EQ(test::ExitStatus(pid), 4) << pty.Transcript();
  EXPECT_EQ(TempDir::Read(product_ + "/data/b.txt"), "second");
  const std::string text = TempDir::Read(product_ + "/Log/errortext.txt");
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(text.rfind("error[", 0), 0u) << text;
  EXPECT_NE(text.find("KDS._.DE.CAB"), std::string::npos) << text;
  EXPECT_EQ(TempDir::Read(product_ + "/Log/errorlevel.txt"), "4");
}

TEST_F(DataSetupTest, AFailedConsoleRunShowsItsResultNotACompletion) {
  enum class Fault { kVersion, kDiscPromptInterrupted, kEmptyConfigurationField };
  struct Case {
    Fault fault;
    const char* result;
    int status;
  };
  const Case cases[] = {
      {Fault::kVersion, "0;false version(36 ? 35)", 9},
      {Fault::kDiscPromptInterrupted, "2;user abort", 2},
      {Fault::kEmptyConfigurationField, "8;error-unknown", 8},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.result);
    // Each iteration rewrites the medium and repacks the cabinet, undoing an earlier iteration's
    // rename.
    OneCabinet();
    // The normal configuration is restored first, because an earlier iteration may have left
    // version 36 in the store.
    SetConfiguration(*Store(), "A-1-35-4096-3");
    if (row.fault == Fault::kVersion) SetConfiguration(*Store(), "A-1-36-4096-3");
    // The second field is empty, and the run ends with "error-unknown" and status 8.
    if (row.fault == Fault::kEmptyConfigurationField) SetConfiguration(*Store(), "A--35-4096-3");
    if (row.fault == Fault::kDiscPromptInterrupted) {
      dir_.Write("medium/setup.xml",
                 R"(<setup><cab name="KDS.A.DE.CAB" disk="2" version="2010-01-01"/></setup>)");
      // The cabinet is moved away, so the disc-2 question cannot be satisfied.
      std::rename((medium_ + "/KDS.A.DE.CAB").c_str(), dir_.Sub("KDS.A.DE.CAB").c_str());
    }
    test::PseudoTerminal pty(100);
    const pid_t pid = test::StartOnTerminal({medium_}, {"TAVO_REGISTRY=" + store_, "LC_ALL=C"},
                                            pty.ProgramFd(), dir_.Sub("stderr.txt"));
    ASSERT_TRUE(pty.WaitFor("[O]K / [C]ancel / [I]nfo about setup... > ")) << pty.Transcript();
    pty.Type("o\n");
    if (row.fault == Fault::kVersion) {
      // The version refusal is shown as a message that waits for OK before the run ends.
      ASSERT_TRUE(pty.WaitFor("[O]K (Enter: OK) > ")) << pty.Transcript();
      pty.Type("\n");
    }
    if (row.fault == Fault::kDiscPromptInterrupted) {
      ASSERT_TRUE(pty.WaitFor("Directory holding KDS.A.DE.CAB")) << pty.Transcript();
      // SIGINT while the disc question waits ends the run as a user abort with status 2. SIGTERM
      // in the last test is a cancel instead.
      ASSERT_EQ(kill(pid, SIGINT), 0);
    }
    EXPECT_EQ(test::ExitStatus(pid), row.status) << pty.Transcript();
    // Only output after what was already matched is searched, so the result line must come at the
    // end.
    const std::string rest = pty.TakeRest();
    EXPECT_NE(rest.find(std::string(row.result) + "\n"), std::string::npos) << rest;
    // Message 103 is the completion text, which must not follow a failed run.
    EXPECT_EQ(rest.find(LookupAppString(103, 1033, "Tavo")), std::string::npos) << rest;
  }
}

TEST_F(DataSetupTest, AConsoleRunWithItsOutputPipedPrintsPlainLines) {
  test::WriteNumberedFilesMedium(dir_, "medium", 200);
  dir_.Write("medium/control.xml", R"(<root><init version="35" title="Data update"/></root>)");
  int output[2];
  // O_CLOEXEC keeps the write end from leaking into other children. A leaked copy would hold the
  // pipe open, and the end of the output would never be seen.
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  test::PseudoTerminal pty(100);
  // As `tavo-datasetup medium | tee run.txt` starts it: questions and progress
  // into the pipe, answers from the terminal.
  const pid_t pid = test::StartWithDescriptors({medium_}, {"TAVO_REGISTRY=" + store_, "LC_ALL=C"},
                                               pty.ProgramFd(), output[1], pty.ProgramFd());
  // The test's copy of the write end is closed, so a read returns 0 once the program exits.
  close(output[1]);
  std::string out;
  // False at the end of the output, or when nothing came for half a minute.
  const auto readUntil = [&](const std::string& text) {
    char buffer[4096];
    while (out.find(text) == std::string::npos) {
      pollfd ready{output[0], POLLIN, 0};
      // A poll timeout of 30 seconds or a poll error ends the wait with false.
      if (poll(&ready, 1, 30'000) <= 0) return false;
      const ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  ASSERT_TRUE(readUntil("[O]K / [C]ancel / [I]nfo about setup... > ")) << out;
  pty.Type("o\n");
  ASSERT_TRUE(readUntil("[E]xit / [I]nfo about setup... (Enter: Exit) > ")) << out;
  pty.Type("\n");
  // This text never appears: the call drains the pipe until the program closes it, and its result
  // is ignored.
  readUntil("the end of the output");
  close(output[0]);
  EXPECT_EQ(test::ExitStatus(pid), 0) << TempDir::Read(dir_.Sub("stderr.txt")) << pty.Transcript();
  // At 100 of 200 files, 10 of the 20 bar cells are filled and 50% is shown. Each state starts on
  // a new line.
  EXPECT_NE(out.find("\n[##########..........]  50%  100/200"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[####################] 100%  200/200"), std::string::npos) << out;
  EXPECT_NE(out.find(LookupAppString(103, 1033, "Tavo")), std::string::npos) << out;
  // With output that is not a terminal, no carriage return redraws the bar in place.
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  EXPECT_TRUE(Exists(product_ + "/data/f199.txt"));
}

TEST_F(DataSetupTest, AConsoleRunEndedByASignalLeavesTheTerminalEchoing) {
  test::WriteNumberedFilesMedium(dir_, "medium", 2000);
  dir_.Write("medium/control.xml", R"(<root><init version="35" title="Data update"/></root>)");
  // Held at its 1001st file (nobody opens the gate) until the signal ends it.
  const test::ChildGate gate(dir_);
  const std::vector<std::string> env = HeldAtTheThousandthFile(gate);
  test::PseudoTerminal pty(100);
  // Echo is switched on, so the test can see the run turn it off and then back on.
  pty.SetEcho(true);
  const pid_t pid = test::StartOnTerminal({medium_}, env, pty.ProgramFd(), dir_.Sub("stderr.txt"));
  ASSERT_TRUE(pty.WaitFor("[O]K / [C]ancel / [I]nfo about setup... > ")) << pty.Transcript();
  pty.Type("o\n");
  ASSERT_TRUE(pty.WaitFor(LookupAppString(106, 1033, "Tavo"))) << pty.Transcript();
  // The run has turned echo off on the terminal while it works.
  EXPECT_FALSE(pty.Echoes());
  ASSERT_EQ(kill(pid, SIGQUIT), 0);
  // -1 from ExitStatus means the process ended through the signal rather than an exit.
  EXPECT_EQ(test::ExitStatus(pid), -1);  // ended by the signal
  // The echo mode is back even though the process ended through SIGQUIT.
  EXPECT_TRUE(pty.Echoes());
}

TEST_F(DataSetupTest, AStopSignalAnswersAQuestionTheRunIsWaitingOn) {
  OneCabinet();
  // The cabinet is listed on a second disc that is nowhere: the run asks for it.
  dir_.Write("medium/setup.xml",
             R"(<setup><cab name="KDS.A.DE.CAB" disk="2" version="2010-01-01"/></setup>)");
  // The cabinet is moved out of the medium, so the run's search for disc 2 finds nothing.
  std::rename((medium_ + "/KDS.A.DE.CAB").c_str(), dir_.Sub("KDS.A.DE.CAB").c_str());
  test::PseudoTerminal pty(100);
  const pid_t pid = test::StartOnTerminal({medium_}, {"TAVO_REGISTRY=" + store_, "LC_ALL=C"},
                                          pty.ProgramFd(), dir_.Sub("stderr.txt"));
  ASSERT_TRUE(pty.WaitFor("[O]K / [C]ancel / [I]nfo about setup... > ")) << pty.Transcript();
  pty.Type("o\n");
  ASSERT_TRUE(pty.WaitFor("Directory holding KDS.A.DE.CAB")) << pty.Transcript();
  // SIGTERM arrives while the disc question waits for an answer.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // Ended like a cancel, not left waiting for an answer nobody gives.
  EXPECT_EQ(test::ExitStatus(pid), 3) << pty.Transcript();
  // The log records the disc question answered as cancel and the end marker of a finished log.
  EXPECT_NE(Log().find("DISK 2;CANCEL"), std::string::npos) << Log();
  EXPECT_NE(Log().find("~~~~ END ~~~~"), std::string::npos) << Log();
}

}  // namespace
}  // namespace tavo
