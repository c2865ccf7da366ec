#include "engine/cabinet_extraction.h"

#include <algorithm>
#include <cstdio>

#include "app/message_catalogue.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/text.h"
#include "ui/status_window.h"
#include "ui/user_interface.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
constexpr int32_t kFilesPerKeepAlive = 1000;
constexpr int kDiscCaptionText = 109;  // "CD %1"
// The new content of a locked file waits beside it under this prefix, so that one
// a killed run never got to schedule can be told from other files.
constexpr std::string_view kWaitingPrefix = "~waiting";

// Cabinets store '\'; a '/' written by a tool means the same.
bool SameEntryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsPathSeparator(a[i]) && IsPathSeparator(b[i])) continue;
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "/media/cdrom/CD1" for disc 2 gives "/media/cdrom/CD2"; empty when the
// directory does not end in a number.
std::string DiscCandidate(const std::string& dir, int32_t disk) {
  if (dir.size() < 2 || !IsAsciiDigit(dir.back())) return {};
  size_t end = dir.size();
  while (end > 1 && IsAsciiDigit(dir[end - 1])) --end;
  return dir.substr(0, end) + std::to_string(disk);
}

// Removes the waiting files of `dir` that no replacement at restart names: a run
// killed between writing one and scheduling it left them behind.
void RemoveAbandonedWaitingFiles(const Platform& platform, const std::string& dir) {
  const std::vector<DirEntry> found =
      platform.fs.FindFiles(dir, std::string(kWaitingPrefix) + "????????.tmp");
  if (found.empty()) return;
  std::vector<PendingRename> pending;
  if (ReadPendingRenames(platform.registry, pending) != kRegOk) return;
  for (const DirEntry& entry : found) {
    if (entry.isDirectory) continue;
    const std::string path = platform.fs.FullPath(JoinPath(dir, entry.name));
    const bool scheduled = std::any_of(
        pending.begin(), pending.end(),
        [&](const PendingRename& rename) { return PendingRenamePath(rename.source) == path; });
    if (!scheduled) platform.fs.RemoveFile(path);
  }
}

std::string DiscText(const char* format, int32_t disk) {
  char text[64];
  std::snprintf(text, sizeof text, format, disk);
  return text;
}

}  // namespace

CabinetAction VersionFileCallback(VersionFileContext& context, const CabinetEntry& entry,
                                  std::string& fullTargetName) {
  if (context.pending == 0 || entry.name.size() < 4 ||
      !SameEntryName(entry.name, context.wantedName)) {
    return CabinetAction::kSkip;
  }
  fullTargetName = context.targetPath;
  context.pending = 0;
  return CabinetAction::kExtract;
}

int CabExistsInDir(const FileSystem& fs, const std::string& dir, const std::string& name) {
  const std::string directory = StripTrailingSeparators(dir);
  if (!fs.DirectoryExists(directory)) return -1;
  return fs.FileExists(JoinPath(directory, name)) ? 1 : 0;
}

bool CInstallHelper::IterateCabinet(const std::string& path) {
  targetGuard_.emplace(platform().fs, GetProductDir());
  const bool iterated =
      platform().cabinets.Iterate(path, [this](const CabinetEntry& entry, std::string& target) {
        return CabFileCallback(entry, target);
      });
  targetGuard_.reset();
  return iterated;
}

CabinetAction CInstallHelper::CabFileCallback(const CabinetEntry& entry,
                                              std::string& fullTargetName) {
  if (Aborting()) {
    LastError::Set(kErrorCancelled);
    return CabinetAction::kAbort;
  }
  return extractMode ? ExtractFile(entry, fullTargetName) : EstimateFile(entry);
}

CabinetAction CInstallHelper::EstimateFile(const CabinetEntry& entry) {
  const std::string target = NormalizePath(GetProductDir() + entry.name);
  CountFile(*currentCab, target, static_cast<int64_t>(entry.size));
  if (++progressCounter >= kFilesPerKeepAlive) {
    progressCounter = 0;
    if (!silent && statusWindow != nullptr && statusWindow->Pump()) {
      abortRequested = true;
      return CabinetAction::kAbort;
    }
  }
  return CabinetAction::kSkip;
}

CabinetAction CInstallHelper::ExtractFile(const CabinetEntry& entry, std::string& fullTargetName) {
  currentTarget = NormalizePath(GetProductDir() + entry.name);
  if (entry.size == 0) return CabinetAction::kSkip;
  // Refused before a directory is made: creating one could already write elsewhere.
  if (!targetGuard_) targetGuard_.emplace(platform().fs, GetProductDir());
  if (!targetGuard_->Allows(currentTarget)) {
    return CabinetAction::kAbort;
  }
  fullTargetName = PrepareExtractionTarget();

  ++filesDone;
  if (!silent && statusWindow != nullptr) {
    ProgressInfo info{currentTarget, filesToInstall, filesDone, false};
    statusWindow->Progress(0, info);
    if (info.cancelled) {
      abortRequested = true;
      return CabinetAction::kAbort;
    }
  }
  if (EndsWithNoCase(currentTarget, ".MDB")) {
    // The import's tools are given the file as it is spelled on disk.
    extractedMdbFiles.push_back(platform().fs.Resolve(currentTarget));
  }
  return CabinetAction::kExtract;
}

std::string CInstallHelper::PrepareExtractionTarget() {
  FileSystem& fs = platform().fs;
  const std::string dir = DirectoryOf(currentTarget);
  if (!fs.DirectoryExists(dir)) {
    fs.CreateDirectories(dir);
    return currentTarget;
  }
  if (waitingFilesChecked_.insert(dir).second) RemoveAbandonedWaitingFiles(platform(), dir);
  if (!fs.FileExists(currentTarget) || fs.Open(currentTarget, OpenMode::kExclusiveWrite)) {
    return currentTarget;
  }
  LastError::Clear();
  fs.SetReadOnly(currentTarget, false);
  if (fs.RemoveFile(currentTarget)) return currentTarget;

  // Held by another process: the new content waits beside it for the next start.
  WriteLog("REBOOT, LOCKED FILE :" + currentTarget + "<_", kLine);
  const std::string pending = fs.CreateUniqueFile(dir, kWaitingPrefix);
  if (pending.empty()) RaiseLastError();
  pendingReplacements_.emplace_back(pending, fs.Resolve(currentTarget));
  return pending;
}

bool CInstallHelper::IterateCabinetForInstall(const std::string& path) {
  pendingReplacements_.clear();
  const bool extracted = IterateCabinet(path);
  // A replacement is recorded only once its new content is complete: after a
  // failed or cancelled cabinet the waiting file may be empty or cut short, and the
  // next start would put it in place of a good one.
  std::vector<std::pair<std::string, std::string>> pending;
  pending.swap(pendingReplacements_);
  if (!extracted || Aborting()) {
    for (const auto& [waiting, target] : pending) platform().fs.RemoveFile(waiting);
    return extracted;
  }
  for (const auto& [waiting, target] : pending) {
    if (!platform().restart.ScheduleReplace(waiting, target)) RaiseLastError();
    rebootNeeded = true;
  }
  return true;
}

std::string FindCabinetDisc(const FileSystem& fs, const std::string& dir, const CabFileInfo& info) {
  if (CabExistsInDir(fs, dir, info.name) > 0) return dir;
  const std::string candidate = DiscCandidate(dir, info.disk);
  if (!candidate.empty() && CabExistsInDir(fs, candidate, info.name) > 0) return candidate;
  return {};
}

int CInstallHelper::PromptForDisk(const CabFileInfo& info) {
  FileSystem& fs = platform().fs;
  const std::string found = FindCabinetDisc(fs, sourceDir, info);
  if (!found.empty()) {
    sourceDir = found;
    WriteLog(DiscText("DISK %d;OK 1   ;", info.disk), LogFlush);
    return 0;
  }
  if (silent) return -4;

  const std::string caption =
      statusWindow != nullptr && statusWindow->Exists() ? statusWindow->Caption() : std::string();
  const std::string title =
      caption + " : " +
      FormatAppString(LoadAppString(kDiscCaptionText), {std::to_string(info.disk)}) + " ";
  const std::optional<std::string> chosen = ui().ChooseDirectory(title, sourceDir, info.name);
  if (!chosen) {
    WriteLog(DiscText("DISK %d;CANCEL ;", info.disk) + JoinPath(sourceDir, info.name) + "<__",
             kLine);
    return -3;
  }
  sourceDir = *chosen;
  if (!sourceDir.empty() && IsPathSeparator(sourceDir.back()) && sourceDir.size() > 1) {
    sourceDir.pop_back();
  }
  if (CabExistsInDir(fs, sourceDir, info.name) <= 0) return -4;
  WriteLog(DiscText("DISK %d;OK 3   ;", info.disk) + JoinPath(sourceDir, info.name) + "<__", kLine);
  return 0;
}

}  // namespace tavo
