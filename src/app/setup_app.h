#pragma once
// CSetupApp: the program from its start-up checks to its result files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/exit_status.h"
#include "platform/platform.h"
#include "ui/setup_host.h"

namespace tavo {

class CAppCommandLineInfo;
class FrontEnd;
class RunProgress;
class UserInterface;

class CSetupApp final : public SetupHost {
 public:
  explicit CSetupApp(const Platform& platform);

  // Start-up checks, command line, application name, the setup dialog shown by
  // `frontEnd`, result files. Always false, as the program ends afterwards.
  bool InitInstance(const std::vector<std::string>& args, FrontEnd& frontEnd);
  // The process exit status for the result of the run.
  int ExitInstance() const { return exitStatus_; }

  // Result files (result_files.cpp); those of /S go into `silentDir`, none when it
  // is empty.
  void WriteResultFiles(const std::string& silentDir);
  // Removes what an earlier run left in the result files that a run with `commandLine`
  // writes, so that a run that ends without a result never passes for that one.
  void RemoveEarlierResult(const CAppCommandLineInfo& commandLine);
  // Writes each character of `text` as one byte, its low eight bits; answers the
  // characters written, -1 when `path` is absent or cannot be written, 0 when
  // `text` is absent or `path` is empty.
  // Through `tree` when given (a file of the product directory). On -1, `why` (when
  // given) says what the system reported.
  int32_t WriteTextFile(const std::string* path, const std::string* text,
                        ProductTree* tree = nullptr, std::string* why = nullptr);

  // SetupHost.
  const Platform& platform() const override { return platform_; }
  const std::string& SourceDir() const override { return sourceDir; }
  const std::string& VersionText() const override { return versionText; }
  bool SilentMode() const override { return silentMode; }
  bool RunMode() const override { return runMode; }
  RunProgress* Progress() const override { return progress; }
  bool RepairMode() const override { return repairMode; }
  void SetRunResult(const std::string& text, bool restart) override {
    resultText = text;
    restartAccepted = restart;
  }

  std::string sourceDir;
  std::string resultText;
  bool silentMode = false;
  bool repairMode = false;  // only the cabinets with problems, no stage
  bool dropsMode = false;
  bool runMode = false;
  uint32_t threadLocale = 0;
  std::string appName;
  std::string versionText = "35";
  // The run's user agreed to restart the machine.
  bool restartAccepted = false;
  // Watches the run (the caller's progress stream); none when nullptr.
  RunProgress* progress = nullptr;

 private:
  // False when a start-up check refused the machine (the message is shown).
  bool PassesStartupChecks(UserInterface& ui);
  void ApplyCommandLine(const std::vector<std::string>& args);
  // True when the medium is none: the run ends with "5;error[...]" before its
  // stages, saying so on standard error, in the log and to the user.
  bool RefusesMedium(UserInterface& ui, const std::string& givenMedium);
  void MakeSourceDirAbsolute();
  // Writes `text` into `file` (none when empty); says on standard error and in the
  // log when it cannot.
  void WriteResultFile(const std::string& file, const std::string& text, ProductTree* tree);
  // Tells the watcher the run's final result, as the result files have it.
  void ReportResult();
  // One line in the setup log, outside a run (which keeps the log open itself).
  void WriteLogLine(const std::string& line);
  // Runs the restart command; says in the log when it fails.
  void RestartMachine();
  // The result files of a run with these flags; /S puts them into `silentDir`.
  // Both empty when the run writes none. Those of /R lie in the product directory,
  // whose tree is opened into `tree`: they are written and removed only through it.
  // Not `forWriting`, a missing product directory has none.
  std::pair<std::string, std::string> ResultFilesOf(bool silent, bool run,
                                                    const std::string& silentDir,
                                                    std::unique_ptr<ProductTree>& tree,
                                                    bool forWriting);

  const Platform& platform_;
  int exitStatus_ = 1;
  bool mediumNamed_ = false;  // the command line named the medium
};

// Removes what an earlier silent run with the flags of `commandLine` left in the
// result files beside its medium; needs no settings store.
void RemoveEarlierSilentResult(FileSystem& fs, const SystemInfo& system,
                               const CAppCommandLineInfo& commandLine);

// The data medium's directory as the program works with it: normalized and
// absolute; empty when it does not exist.
std::string AbsoluteSourceDir(const FileSystem& fs, const std::string& dir);

// "tavo-datasetup" usage, flags, environment and exit statuses.
std::string UsageText();

}  // namespace tavo
