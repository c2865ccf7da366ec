#include "common/external_processes.h"

#include "common/private_temp_file.h"
#include "common/status_window.h"
#include "platform/last_error.h"

namespace tavo {
namespace {

constexpr int64_t kPollMs = 1000;
constexpr int64_t kPollLimitMs = 86'400'000;  // 24 hours
constexpr int32_t kCancelExitCode = -1;
constexpr const char* kBatchFileName = "~setup~tmp.bat";
constexpr const char* kBatchDirectoryPrefix = "tavo-setup-";
constexpr const char* kShell = "/bin/sh";

bool IsShown(const StatusWindow* window) {
  return window != nullptr && window->Exists() && window->Visible();
}

// Keeps the dialog alive while the program runs and ends the program when the user
// cancels; gives up waiting after 24 hours.
void WaitPumping(Process& process, StatusWindow& window, const StopSignals& stop) {
  for (int64_t remaining = kPollLimitMs; remaining > 0 && !stop.Requested(); remaining -= kPollMs) {
    if (window.Pump()) {
      process.Terminate(kCancelExitCode);
      return;
    }
    if (process.Wait(kPollMs)) return;
  }
}

}  // namespace

int32_t RunProcess(const Platform& platform, StatusWindow* mainWindow,
                   const std::string& commandLine, int showWindow, int64_t timeoutMs,
                   const ProcessOptions& options) {
  // A run being stopped starts nothing more.
  if (platform.stop.Requested()) return kCancelExitCode;
  ProcessOptions startOptions = options;
  startOptions.hidden = showWindow == kShowHidden;
  auto process = platform.processes.Start(commandLine, startOptions);
  if (!process) return LastError::Code();
  if (timeoutMs == 0) return 0;
  if (timeoutMs < 0 && IsShown(mainWindow)) {
    WaitPumping(*process, *mainWindow, platform.stop);
  } else {
    process->Wait(timeoutMs);
  }
  // The wait ended early for a stop signal: the program goes with the run.
  if (platform.stop.Requested()) process->Terminate(kCancelExitCode);
  return process->ExitCode();
}

int32_t RunBatchCommand(const Platform& platform, StatusWindow* mainWindow,
                        const std::string& commandText, int showWindow, int64_t timeoutMs) {
  if (commandText.empty()) return 0;
  // A command text may carry what others must not see.
  const PrivateTempFile script(platform.fs, platform.env, kBatchDirectoryPrefix, kBatchFileName,
                               commandText, platform.lock.Tag());
  if (script.path().empty()) return -1;
  return RunProcess(platform, mainWindow, std::string(kShell) + " " + QuoteArgument(script.path()),
                    showWindow, timeoutMs);
}

}  // namespace tavo
