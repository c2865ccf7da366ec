#include "common/external_processes.h"

#include "platform/last_error.h"
#include "platform/paths.h"
#include "ui/status_window.h"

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
void WaitPumping(Process& process, StatusWindow& window) {
  for (int64_t remaining = kPollLimitMs; remaining > 0; remaining -= kPollMs) {
    if (window.Pump()) {
      process.Terminate(kCancelExitCode);
      return;
    }
    if (process.Wait(kPollMs)) return;
  }
}

// The script is new and only its owner may read it: a command text may carry
// what others must not see, and nobody else can slip in a file of their own.
bool WriteBatchFile(FileSystem& fs, const std::string& path, const std::string& text) {
  auto file = fs.Open(path, OpenMode::kCreatePrivate);
  if (!file) return false;
  const bool written = file->Write(text.data(), text.size());
  file.reset();
  if (!written) fs.RemoveFile(path);
  return written;
}

}  // namespace

int32_t RunProcess(const Platform& platform, StatusWindow* mainWindow,
                   const std::string& commandLine, int showWindow, int64_t timeoutMs,
                   const ProcessOptions& options) {
  ProcessOptions startOptions = options;
  startOptions.hidden = showWindow == kShowHidden;
  auto process = platform.processes.Start(commandLine, startOptions);
  if (!process) return LastError::Code();
  if (timeoutMs == 0) return 0;
  if (timeoutMs < 0 && IsShown(mainWindow)) {
    WaitPumping(*process, *mainWindow);
  } else {
    process->Wait(timeoutMs);
  }
  return process->ExitCode();
}

int32_t RunBatchCommand(const Platform& platform, StatusWindow* mainWindow,
                        const std::string& commandText, int showWindow, int64_t timeoutMs) {
  if (commandText.empty()) return 0;
  const std::string directory =
      platform.fs.CreatePrivateDirectory(platform.env.Expand("%TEMP%"), kBatchDirectoryPrefix);
  if (directory.empty()) return -1;
  const std::string path = JoinPath(directory, kBatchFileName);
  int32_t result = -1;
  if (WriteBatchFile(platform.fs, path, commandText)) {
    result = RunProcess(platform, mainWindow, std::string(kShell) + " " + QuoteForShell(path),
                        showWindow, timeoutMs);
    platform.fs.RemoveFile(path);
  }
  platform.fs.RemoveDirectory(directory);
  return result;
}

}  // namespace tavo
