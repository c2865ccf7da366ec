/*
 * Tests the setup application. The first tests cover command line parsing of flags, the version,
 * the path, long options and information requests. Others cover how a result text maps to an exit
 * status and which front end is chosen. On a medium fixture, they check how CSetupApp writes text
 * and result files, removes an earlier run's results, restarts only after the result and log are
 * written, and ends early when the server check fails or the medium is missing. Each case table
 * prints its arguments on failure.
 */
#include "app/setup_app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "app/command_line.h"
#include "app/front_end_choice.h"
#include "common/message_catalogue.h"
#include "platform/last_error.h"
#include "support/fake_view.h"
#include "support/forwarding_file_system.h"
#include "support/lock_holder.h"
#include "support/medium.h"
#include "support/utf16_file.h"

namespace tavo {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  bool silent, drops, run;
  const char* version;
  const char* path;
};

TEST(CommandLineTest, FlagsVersionAndPath) {
  // Flags ignore case and may start with a slash or a dash; "/V" takes the next argument as the
  // version, and a trailing "/V" gives none. The first argument that is not a flag is the path,
  // and later ones are ignored.
  const CommandLineCase cases[] = {
      {{"/s", "/drops"}, true, true, false, "", ""},
      {{"/X"}, false, false, false, "", ""},
      {{"-R", "/run"}, false, false, true, "", ""},
      {{"/S", "/D", "/V", "42", "E:\\data"}, true, true, false, "42", "E:\\data"},
      {{"E:\\data", "/V", "42"}, false, false, false, "42", "E:\\data"},
      {{"/V", "42", "E:\\data"}, false, false, false, "42", "E:\\data"},
      {{"first", "second"}, false, false, false, "", "first"},
      {{"/V"}, false, false, false, "", ""},
      {{"/VERSION", "50", "/S"}, true, false, false, "50", ""},
      {{"/S", "/media/cdrom/CD1"}, true, false, false, "", "/media/cdrom/CD1"},
      {{"/existing", "/missing"}, false, false, false, "", "/existing"},
      {{"/D", "/s"}, true, true, false, "", ""},  // "/s" is ours even where it exists
  };
  // "/missing" is not taken because a path was already found; "/s" is read as the silent flag
  // although it exists.
  const auto exists = [](const std::string& path) { return path == "/existing" || path == "/s"; };
  for (const CommandLineCase& c : cases) {
    CAppCommandLineInfo info;
    info.ParseCommandLine(c.args, exists);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(info.silentMode, c.silent) << shown;
    EXPECT_EQ(info.dropsMode, c.drops) << shown;
    EXPECT_EQ(info.runMode, c.run) << shown;
    EXPECT_EQ(info.versionText, c.version) << shown;
    EXPECT_EQ(info.fileName, c.path) << shown;
  }
}

struct CheckFlagsCase {
  std::vector<std::string> args;
  bool verify, repair, json, silent;
  const char* path;
};

TEST(CommandLineTest, VerifyAndRepairFlags) {
  // Long options need two dashes and ignore case; "-verify" and "/repair" set nothing. /S and /D
  // still work next to --repair.
  const CheckFlagsCase cases[] = {
      {{"--verify", "/media/cdrom/CD1"}, true, false, false, false, "/media/cdrom/CD1"},
      {{"data/CD1", "--JSON", "--Verify"}, true, false, true, false, "data/CD1"},
      {{"--repair", "/S", "/D", "data/CD1"}, false, true, false, true, "data/CD1"},
      {{"-verify", "/repair", "data"}, false, false, false, false, "data"},
  };
  for (const CheckFlagsCase& c : cases) {
    CAppCommandLineInfo info;
    info.ParseCommandLine(c.args, [](const std::string&) { return false; });
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(info.verifyMode, c.verify) << shown;
    EXPECT_EQ(info.repairMode, c.repair) << shown;
    EXPECT_EQ(info.jsonOutput, c.json) << shown;
    EXPECT_EQ(info.silentMode, c.silent) << shown;
    // No case here turns on the plan mode.
    EXPECT_FALSE(info.planMode) << shown;
    EXPECT_EQ(info.fileName, c.path) << shown;
  }
}

struct PlanFlagsCase {
  std::vector<std::string> args;
  bool plan, json;
  const char* version;
  const char* path;
};

TEST(CommandLineTest, PlanFlags) {
  const PlanFlagsCase cases[] = {
      {{"--plan", "/media/cdrom/CD1"}, true, false, "", "/media/cdrom/CD1"},
      {{"--plan", "--json", "/V", "42", "data/CD1"}, true, true, "42", "data/CD1"},
      {{"data/CD1", "--json", "--plan"}, true, true, "", "data/CD1"},
      // Long options ignore case; a single dash or a slash is no plan.
      {{"--PLAN", "--Json", "data"}, true, true, "", "data"},
      {{"-plan", "/plan", "data"}, false, false, "", "data"},
  };
  for (const PlanFlagsCase& c : cases) {
    CAppCommandLineInfo info;
    info.ParseCommandLine(c.args, [](const std::string&) { return false; });
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(info.planMode, c.plan) << shown;
    EXPECT_EQ(info.jsonOutput, c.json) << shown;
    EXPECT_EQ(info.versionText, c.version) << shown;
    EXPECT_EQ(info.fileName, c.path) << shown;
  }
}

struct InformationCase {
  std::vector<std::string> args;
  InformationRequest::Kind kind;
  const char* problem;
};

TEST(CommandLineTest, InformationRequests) {
  using K = InformationRequest;
  // Help outranks an unknown option, while an unknown option outranks --version. The "=" form of
  // --progress-fd is named whole in its message.
  const InformationCase cases[] = {
      {{"/S", "data"}, K::kNone, ""},
      {{"--plan", "--json", "data"}, K::kNone, ""},
      {{"--help"}, K::kUsage, ""},
      {{"--Help"}, K::kUsage, ""},
      {{"-h"}, K::kUsage, ""},
      {{"-H", "/S", "data"}, K::kUsage, ""},
      {{"/?"}, K::kUsage, ""},
      {{"--VERSION"}, K::kVersion, ""},
      {{"--bogus", "--help"}, K::kUsage, ""},  // asking for help is never an error
      {{"/S", "--bogus", "data"}, K::kUsageError, "unknown option --bogus"},
      {{"--json", "data"}, K::kUsageError, "--json needs --plan or --verify"},
      {{"--Verify", "--json", "data"}, K::kNone, ""},
      {{"--repair", "/S", "/D", "data"}, K::kNone, ""},
      {{"--repair", "--json", "data"}, K::kUsageError, "--json needs --plan or --verify"},
      {{"--verify", "--repair", "data"},
       K::kUsageError,
       "--plan, --verify and --repair exclude each other"},
      {{"--version", "--nope"}, K::kUsageError, "unknown option --nope"},
      {{"-x", "/X", "data"}, K::kNone, ""},  // short flags of others stay ignored
      {{"/S", "--progress-fd", "3", "data"}, K::kNone, ""},
      {{"--Progress-FD=12", "data"}, K::kNone, ""},
      {{"data", "--progress-fd"},
       K::kUsageError,
       "--progress-fd needs a file descriptor number (--progress-fd 3)"},
      {{"--progress-fd", "x3", "data"},
       K::kUsageError,
       "--progress-fd needs a file descriptor number (--progress-fd 3)"},
      {{"--progress-fd=-1", "data"},
       K::kUsageError,
       "--progress-fd=-1 needs a file descriptor number (--progress-fd 3)"},
      {{"--plan", "--progress-fd", "3", "data"},
       K::kUsageError,
       "--progress-fd is for a run; a plan or a check prints what it finds"},
  };
  for (const InformationCase& c : cases) {
    const InformationRequest request = FindInformationRequest(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(request.kind, c.kind) << shown;
    // Only the usage errors carry a problem text; it is empty in every other case.
    EXPECT_EQ(request.problem, c.problem) << shown;
  }
}

struct ProgressFdCase {
  std::vector<std::string> args;
  int fd;
  const char* path;
};

// The descriptor's number is the option's value, never the medium.
TEST(CommandLineTest, ProgressFd) {
  // The value after --progress-fd is consumed, so "7" is never taken as the medium; -1 means there
  // is no stream.
  const ProgressFdCase cases[] = {
      {{"/S", "--progress-fd", "3", "data"}, 3, "data"},
      {{"--progress-fd", "7"}, 7, ""},
      {{"data", "--PROGRESS-FD=12"}, 12, "data"},
      {{"/S", "data"}, -1, "data"},
  };
  for (const ProgressFdCase& c : cases) {
    CAppCommandLineInfo info;
    info.ParseCommandLine(c.args, [](const std::string&) { return false; });
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(info.progressFd, c.fd) << shown;
    EXPECT_EQ(info.fileName, c.path) << shown;
  }
}

TEST(CommandLineTest, AMissingTopLevelPathIsRememberedForThePlan) {
  CAppCommandLineInfo info;
  // A slash argument that names no existing path is not taken as the medium; it is kept in
  // unknownSlashFlag instead.
  info.ParseCommandLine({"--plan", "/S", "/nowhere"}, [](const std::string&) { return false; });
  EXPECT_TRUE(info.fileName.empty());
  EXPECT_EQ(info.unknownSlashFlag, "/nowhere");
}

TEST(ExitStatusTest, FollowsTheResultCode) {
  // Codes 1 to 5 and 8 give that status. Code 0 gives 0 only with "ok", and other code-0 texts
  // give 9. An empty text gives 1, and one without a code gives 9.
  const std::pair<const char*, int> cases[] = {
      {"0;ok: reboot=false", 0},
      {"0;no tavowin", 9},
      {"0;no admin", 9},
      {"0;false version(36 ? 35): reboot=false", 9},
      {"1;diskspace low: reboot=false", 1},
      {"2;user abort", 2},
      {"3;abort: reboot=true", 3},
      {"4;error[x]: reboot=false", 4},
      {"5;error[x]", 5},
      {"8;error-unknown", 8},
      {"", 1},
      {"abc", 9},
  };
  for (const auto& [text, status] : cases) EXPECT_EQ(ExitStatusOf(text), status) << text;
}

struct ChoiceCase {
  bool silent, run;
  const char* forced;
  bool display, terminal;
  std::optional<FrontEndKind> kind;
};

TEST(FrontEndChoiceTest, Rules) {
  using K = FrontEndKind;
  // Silent gives headless even with a display. A display alone gives the GUI and a terminal alone
  // the console; with neither, run mode gives headless and otherwise there is no front end. A
  // forced value wins and ignores case, but "none" still gives headless in run mode.
  const ChoiceCase cases[] = {
      {true, false, nullptr, true, true, K::kHeadless},
      {false, false, nullptr, true, true, K::kGui},
      {false, false, nullptr, false, true, K::kConsole},
      {false, true, nullptr, false, false, K::kHeadless},
      {false, false, nullptr, false, false, std::nullopt},
      {true, false, "console", false, true, K::kConsole},
      {false, false, "GUI", false, false, K::kGui},
      {false, false, "none", true, true, std::nullopt},
      {false, true, "none", true, true, K::kHeadless},
      {false, false, "other", false, true, K::kConsole},
  };
  for (const ChoiceCase& c : cases) {
    FrontEndSituation situation{c.silent, c.run,
                                c.forced ? std::optional<std::string>(c.forced) : std::nullopt,
                                c.display, c.terminal};
    EXPECT_EQ(ChooseFrontEnd(situation), c.kind)
        << c.silent << c.run << (c.forced ? c.forced : "-") << c.display << c.terminal;
  }
}

using test::FakeFrontEnd;

class SetupAppTest : public test::MediumFixture {
 protected:
  SetupAppTest() {
    install.SetConfiguration("A-1-35-4096-3");
    // Deleting this value makes a run end with "0;no tavowin", as the no-server test does.
    install.SetString(test::kSetupKey, "InstallType", "1", RegView::k32);
  }
  std::string Read(const std::string& path) const { return test::TempDir::Read(path); }

  CSetupApp app{install.platform};
  // Shares the fixture's fake UI, whose message boxes and restart answers the tests read and set.
  FakeFrontEnd frontEnd{install.t.ui};
};

TEST_F(SetupAppTest, WriteTextFileKeepsTheLowByteOfEachCharacter) {
  const std::string path = install.t.dir.Sub("out.txt");
  // In UTF-8 this is three characters; the low byte of U+0100 is 0, so the file holds a, NUL, b
  // and the count is 3.
  const std::string text =
      "a\xC4\x80"
      "b";  // a, U+0100, b
  EXPECT_EQ(app.WriteTextFile(&path, &text), 3);
  EXPECT_EQ(Read(path), std::string("a\0b", 3));
  const std::string empty;
  // A null path gives -1, an empty path or a null text writes nothing and gives 0, and a missing
  // directory gives -1.
  EXPECT_EQ(app.WriteTextFile(nullptr, &text), -1);
  EXPECT_EQ(app.WriteTextFile(&empty, &text), 0);
  EXPECT_EQ(app.WriteTextFile(&path, nullptr), 0);
  const std::string unwritable = install.t.dir.Sub("missing/dir/out.txt");
  EXPECT_EQ(app.WriteTextFile(&unwritable, &text), -1);
}

// A volume that takes no new file: full (ENOSPC) or read-only (EROFS).
class UnwritableFileSystem : public test::ForwardingFileSystem {
 public:
  UnwritableFileSystem(FileSystem& target, int error)
      : ForwardingFileSystem(target), error_(error) {}
  // Every atomic write fails, with the chosen errno as the last error.
  bool WriteFileAtomic(std::string_view, std::string_view) override {
    LastError::SetFromErrno(error_);
    return false;
  }

 private:
  int error_;
};

// The installation's services with `fs` in place of its file system.
Platform WithFileSystem(const Platform& real, FileSystem& fs) {
  // Only the file system differs; every other service is the real one.
  return Platform{fs,        real.registry, real.processes, real.system,
                  real.env,  real.clock,    real.cabinets,  real.scripts,
                  real.data, real.restart,  real.lock,      real.stop};
}

TEST_F(SetupAppTest, AResultThatCannotBeWrittenLeavesNoEarlierResultInItsPlace) {
  // A "0" from an earlier run sits where the new result belongs.
  const std::string path = install.t.dir.Write("errorlevel.txt", "0");
  UnwritableFileSystem full(install.t.fs, ENOSPC);
  const Platform platform = WithFileSystem(install.platform, full);
  CSetupApp onFullDisk(platform);
  const std::string code = "5";
  EXPECT_EQ(onFullDisk.WriteTextFile(&path, &code), -1);
  // The failed write still removed the old file, so the caller cannot read a stale success.
  EXPECT_FALSE(install.t.fs.FileExists(path));
}

// A disc cannot take the result files: the caller, who finds none, learns why.
TEST_F(SetupAppTest, AResultFileThatCannotBeWrittenIsReported) {
  UnwritableFileSystem disc(install.t.fs, EROFS);
  const Platform platform = WithFileSystem(install.platform, disc);
  CSetupApp onDisc(platform);
  // Drops plus silent puts the result files on the medium, which refuses every write here.
  onDisc.dropsMode = true;
  onDisc.silentMode = true;
  onDisc.resultText = "0;ok: reboot=false";
  testing::internal::CaptureStderr();
  onDisc.WriteResultFiles(install.t.dir.Sub("medium"));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string log = test::ReadUtf16File(install.t.dir.Sub("product/Log/TavoDataLog.log"));
  for (const char* name : {"_dropserrortext.txt", "_dropserrorlevel.txt"}) {
    // Each of the two files gets the same report on standard error, prefixed with the program
    // name, and in the log.
    const std::string report = "cannot write the result file " + install.t.dir.Sub("medium") + "/" +
                               name + ": " + std::strerror(EROFS);
    EXPECT_NE(err.find("tavo-datasetup: " + report + "\n"), std::string::npos) << err;
    EXPECT_NE(log.find(report), std::string::npos) << log;
  }
}

struct ResultFileCase {
  bool drops, silent, run;
  const char* result;
  const char* textFile;  // relative to the medium (silent) or product directory, or none
  const char* text;
  const char* code;
};

TEST_F(SetupAppTest, ResultFilesByMode) {
  // Silent beats run mode for where the files go. "abc" has no code, so its text is kept and 0 is
  // written. An empty result writes "unknown state" and 1. Without drops, or with neither silent
  // nor run mode, no file is written.
  const ResultFileCase cases[] = {
      {true, true, false, "0;ok: reboot=false", "medium", "ok: reboot=false", "0"},
      {true, false, true, "5;error[Access denied]: reboot=false", "product",
       "error[Access denied]: reboot=false", "5"},
      {true, true, true, "abc", "medium", "abc", "0"},
      {true, true, false, "", "medium", "unknown state", "1"},
      {true, false, false, "0;ok", nullptr, nullptr, nullptr},
      {false, true, false, "0;ok", nullptr, nullptr, nullptr},
  };
  for (const ResultFileCase& c : cases) {
    for (const char* name : {"medium/_dropserrortext.txt", "medium/_dropserrorlevel.txt",
                             "product/Log/errortext.txt", "product/Log/errorlevel.txt"}) {
      // Removes the previous case's files so each case sees only its own.
      std::remove(install.t.dir.Sub(name).c_str());
    }
    app.dropsMode = c.drops;
    app.silentMode = c.silent;
    app.runMode = c.run;
    app.resultText = c.result;
    app.WriteResultFiles(install.t.dir.Sub("medium"));
    const std::string where = c.result;
    if (c.textFile == nullptr) {
      EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("medium/_dropserrortext.txt")))
          << where;
      EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("product/Log/errortext.txt")))
          << where;
    } else if (std::string(c.textFile) == "medium") {
      EXPECT_EQ(Read(install.t.dir.Sub("medium/_dropserrortext.txt")), c.text) << where;
      EXPECT_EQ(Read(install.t.dir.Sub("medium/_dropserrorlevel.txt")), c.code) << where;
    } else {
      // "log" finds the product's "Log" directory.
      EXPECT_EQ(Read(install.t.dir.Sub("product/Log/errortext.txt")), c.text) << where;
      EXPECT_EQ(Read(install.t.dir.Sub("product/Log/errorlevel.txt")), c.code) << where;
    }
  }
}

struct EarlierResultCase {
  std::vector<std::string> flags;
  bool mediumFilesGo, productFilesGo;
};

TEST_F(SetupAppTest, ADropsRunRemovesTheResultOfAnEarlierRunFirst) {
  // A silent drops run clears the medium's files and a run-mode drops run clears the product's Log
  // files; without /D, or without /S and /R, nothing is removed.
  const EarlierResultCase cases[] = {
      {{"/S", "/D"}, true, false},
      {{"/R", "/D"}, false, true},
      {{"/S"}, false, false},
      {{"/D"}, false, false},
  };
  const std::vector<std::string> mediumFiles = {"medium/_dropserrortext.txt",
                                                "medium/_dropserrorlevel.txt"};
  const std::vector<std::string> productFiles = {"product/Log/errortext.txt",
                                                 "product/Log/errorlevel.txt"};
  for (const EarlierResultCase& c : cases) {
    for (const auto* files : {&mediumFiles, &productFiles}) {
      // Each case starts with all four files present.
      for (const std::string& name : *files) install.t.dir.Write(name, "0");
    }
    std::vector<std::string> args = c.flags;
    args.push_back(medium);
    CAppCommandLineInfo info;
    // Every path exists, so the medium is always taken as the path.
    info.ParseCommandLine(args, [](const std::string&) { return true; });
    app.RemoveEarlierResult(info);
    const std::string shown = ::testing::PrintToString(c.flags);
    for (const std::string& name : mediumFiles) {
      EXPECT_EQ(install.t.fs.FileExists(install.t.dir.Sub(name)), !c.mediumFilesGo) << shown;
    }
    for (const std::string& name : productFiles) {
      EXPECT_EQ(install.t.fs.FileExists(install.t.dir.Sub(name)), !c.productFilesGo) << shown;
    }
  }
}

// Looks at what is on disk when the machine would go down.
class ObservingRestart : public test::RecordingRestart {
 public:
  using RecordingRestart::RecordingRestart;
  std::function<void()> atRestart;
  bool RestartNow() override {
    // Runs before the recorded restart, so it sees the disk as the machine would leave it.
    atRestart();
    return RecordingRestart::RestartNow();
  }
};

TEST_F(SetupAppTest, TheMachineRestartsOnlyOnceTheResultIsWrittenAndTheLogClosed) {
  MakeCabinet("KDS.A.DE.CAB", {{"data/held.txt", "new"}});
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/></setup>)");
  const std::string held = install.t.dir.Write("product/data/held.txt", "old");
  // The lock on the file the cabinet replaces is held throughout the run, and the test expects a
  // result asking for a reboot.
  test::LockHolder holder(test::LockKind::kFcntlWrite, held);
  ASSERT_TRUE(holder.WaitUntilHeld());
  ObservingRestart restart(*install.t.registry, install.t.fs, install.t.processes, install.env);
  std::string resultAtRestart;
  std::string logAtRestart;
  restart.atRestart = [&] {
    resultAtRestart = Read(install.t.dir.Sub("product/Log/errortext.txt"));
    logAtRestart = test::ReadUtf16File(install.t.dir.Sub("product/Log/TavoDataLog.log"));
  };
  const Platform& real = install.platform;
  const Platform platform{real.fs,   real.registry, real.processes, real.system,
                          real.env,  real.clock,    real.cabinets,  real.scripts,
                          real.data, restart,       real.lock,      real.stop};
  // The user agrees to the restart question.
  install.t.ui.restartAnswers = {true};
  CSetupApp restarting(platform);
  // /R with /D writes the result to the product's Log directory, where atRestart reads it.
  restarting.InitInstance({"/R", "/D", medium}, frontEnd);
  EXPECT_EQ(restart.restarts, 1);
  EXPECT_EQ(resultAtRestart, "ok: reboot=true");
  // The end marker is the log's last line.
  const size_t end = logAtRestart.rfind("~~~~ END ~~~~@");
  ASSERT_NE(end, std::string::npos) << logAtRestart;
  // find returns the marker line's own line feed only when that is the last character of the log.
  EXPECT_EQ(logAtRestart.find('\n', end), logAtRestart.size() - 1) << logAtRestart;
}

TEST_F(SetupAppTest, NoServerEndsBeforeTheDialogAndWritesNoResult) {
  install.t.registry->OpenKey(test::kSetupKey, reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("InstallType");
  app.InitInstance({"/S", "/D", medium}, frontEnd);
  EXPECT_EQ(app.resultText, "0;no tavowin");
  // Status 9 matches the "0;no tavowin" case of the exit status table.
  EXPECT_EQ(app.ExitInstance(), 9);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, LoadAppString(115));
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kIconWarning);
  // The dialog never opened, so even with /D no result file reached the medium.
  EXPECT_FALSE(frontEnd.view.exists);
  EXPECT_EQ(frontEnd.view.caption, "");  // the dialog never opened
  EXPECT_FALSE(install.t.fs.FileExists(medium + "/_dropserrortext.txt"));
}

TEST_F(SetupAppTest, TheApplicationNameComesFromControlXml) {
  WriteControl(R"(<root><init version="35" appname="Werkstatt"/></root>)");
  app.InitInstance({"/S", medium}, frontEnd);
  EXPECT_EQ(app.appName, "Werkstatt");
  EXPECT_EQ(app.sourceDir, medium);
  EXPECT_EQ(app.resultText, "0;ok: reboot=false");

  CSetupApp other(install.platform);
  WriteControl(R"(<root><init version="35"/></root>)");
  // A trailing slash is dropped from sourceDir; without appname the name is Tavo.
  other.InitInstance({"/S", medium + "/"}, frontEnd);
  EXPECT_EQ(other.appName, "Tavo");
  EXPECT_EQ(other.sourceDir, medium);
}

TEST_F(SetupAppTest, AMissingMediumLeavesNoSourceDirectory) {
  app.InitInstance({"/S", install.t.dir.Sub("nowhere")}, frontEnd);
  EXPECT_EQ(app.sourceDir, "");
  EXPECT_EQ(app.resultText,
            "5;error[no data medium at " + install.t.dir.Sub("nowhere") + ": it does not exist]");
  // The exit status follows the result's code 5.
  EXPECT_EQ(app.ExitInstance(), 5);
}

}  // namespace
}  // namespace tavo
