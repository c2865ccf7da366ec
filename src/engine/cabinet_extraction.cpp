#include "engine/cabinet_extraction.h"

#include <algorithm>
#include <cstdio>

#include "common/message_catalogue.h"
#include "common/run_progress.h"
#include "common/status_window.h"
#include "common/user_interface.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
constexpr int32_t kFilesPerKeepAlive = 1000;
constexpr int kDiscCaptionText = 109;  // "CD %1"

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
void RemoveAbandonedWaitingFiles(const Platform& platform, ProductTree& tree,
                                 const std::string& dir) {
  const std::vector<DirEntry> found =
      platform.fs.FindFiles(dir, std::string(kWaitingFilePrefix) + "????????.tmp");
  if (found.empty()) return;
  std::vector<PendingRename> pending;
  if (ReadPendingRenames(platform.registry, pending) != kRegOk) return;
  for (const DirEntry& entry : found) {
    if (entry.isDirectory || !IsWaitingFileName(entry.name)) continue;
    const std::string path = tree.FullPath(JoinPath(dir, entry.name));
    const bool scheduled = std::any_of(
        pending.begin(), pending.end(),
        [&](const PendingRename& rename) { return PendingRenamePath(rename.source) == path; });
    if (!scheduled) tree.RemoveFile(path);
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

bool CInstallHelper::IterateCabinet(const std::string& path, CabinetFlush flush) {
  // Only the extraction writes, and only through the product directory's tree.
  ProductTree* tree = nullptr;
  if (installer_.ExtractMode()) {
    if ((tree = settings_.ProductFiles()) == nullptr) return false;
    tree->ForgetDirectories();
  }
  return platform().cabinets.Iterate(
      path,
      [this](const CabinetEntry& entry, std::string& target) {
        return CabFileCallback(entry, target);
      },
      tree, flush);
}

CabinetAction CInstallHelper::CabFileCallback(const CabinetEntry& entry,
                                              std::string& fullTargetName) {
  if (dialog_.Aborting()) {
    LastError::Set(kErrorCancelled);
    return CabinetAction::kAbort;
  }
  return installer_.ExtractMode() ? ExtractFile(entry, fullTargetName) : EstimateFile(entry);
}

CabinetAction CInstallHelper::EstimateFile(const CabinetEntry& entry) {
  const std::string target = NormalizePath(settings_.GetProductDir() + entry.name);
  CountFile(*installer_.CurrentCab(), target, static_cast<int64_t>(entry.size));
  if (installer_.KeepAliveDue(kFilesPerKeepAlive)) {
    if (!dialog_.Silent() && dialog_.Window() != nullptr && dialog_.Window()->Pump()) {
      dialog_.SetAbortRequested(true);
      return CabinetAction::kAbort;
    }
  }
  return CabinetAction::kSkip;
}

CabinetAction CInstallHelper::ExtractFile(const CabinetEntry& entry, std::string& fullTargetName) {
  installer_.SetCurrentTarget(NormalizePath(settings_.GetProductDir() + entry.name));
  const std::string& currentTarget = installer_.CurrentTarget();
  if (entry.size == 0) return CabinetAction::kSkip;
  ProductTree* tree = settings_.ProductFiles();
  if (tree == nullptr) return CabinetAction::kAbort;
  fullTargetName = PrepareExtractionTarget(*tree);
  if (fullTargetName.empty()) return CabinetAction::kAbort;
  NoteDirectWrite(fullTargetName);

  installer_.FileDone(static_cast<int64_t>(entry.size));
  Report([this](RunProgress& watcher) { watcher.FilesDone(Counts()); });
  if (!dialog_.Silent() && dialog_.Window() != nullptr) {
    ProgressInfo info = ProgressNow();
    dialog_.Window()->Progress(0, info);
    if (info.cancelled) {
      dialog_.SetAbortRequested(true);
      return CabinetAction::kAbort;
    }
  }
  if (EndsWithNoCase(currentTarget, ".MDB")) {
    // The import's tools are given the file as it is spelled on disk.
    installer_.AddExtractedMdbFile(platform().fs.Resolve(currentTarget));
  }
  return CabinetAction::kExtract;
}

// The name the reader writes the current target's content to: the target itself,
// or a waiting file beside it when another process holds it. Empty, LastError set,
// when the target may not be written (a link on its way, something not a file).
std::string CInstallHelper::PrepareExtractionTarget(ProductTree& tree) {
  const std::string& currentTarget = installer_.CurrentTarget();
  TreeEntry kind = TreeEntry::kMissing;
  if (!MakeRoomFor(tree, currentTarget, kind)) return {};
  const std::string dir = DirectoryOf(currentTarget);
  if (waitingFilesChecked_.insert(dir).second) RemoveAbandonedWaitingFiles(platform(), tree, dir);
  // A read-only file is replaced by the rename that puts the new content in place.
  if (kind != TreeEntry::kFile || !tree.InUse(currentTarget)) return currentTarget;

  // Held by another process: the new content waits beside it for the next start.
  log_.WriteLog("REBOOT, LOCKED FILE :" + currentTarget + "<_", kLine);
  const std::unique_ptr<OpenFile> pending = tree.OpenUniqueFile(dir, kWaitingFilePrefix);
  if (!pending) log_.RaiseLastError();
  pendingReplacements_.emplace_back(pending->Path(), tree.FullPath(currentTarget));
  return pending->Path();
}

void CInstallHelper::NoteDirectWrite(const std::string& written) {
  if (!IsWaitingFileName(FileNameOf(written))) writtenDirectly_.push_back(written);
}

bool CInstallHelper::IterateCabinetForInstall(const std::string& path) {
  pendingReplacements_.clear();
  writtenDirectly_.clear();
  const bool extracted = IterateCabinet(path, CabinetFlush::kByCaller);
  // A replacement is recorded only once its new content is complete: after a
  // failed or cancelled cabinet the waiting file may be empty or cut short, and the
  // next start would put it in place of a good one.
  if (!extracted || dialog_.Aborting()) {
    for (const auto& [waiting, target] : pendingReplacements_)
      settings_.ProductFiles()->RemoveFile(waiting);
    pendingReplacements_.clear();
  }
  return extracted;
}

std::string FindCabinetDisc(const FileSystem& fs, const std::string& dir, const CabFileInfo& info) {
  if (CabExistsInDir(fs, dir, info.name) > 0) return dir;
  const std::string candidate = DiscCandidate(dir, info.disk);
  if (!candidate.empty() && CabExistsInDir(fs, candidate, info.name) > 0) return candidate;
  return {};
}

std::string CInstallHelper::FindCabinetForSurvey(const CabFileInfo& info) {
  std::string disc = FindCabinetDisc(platform().fs, run_.SourceDir(), info);
  if (disc.empty() && !dialog_.Silent()) {
    // The user's answer serves this look only: the stages and the extraction start
    // from the medium as before.
    const std::string medium = run_.SourceDir();
    if (PromptForDisk(info) == 0) disc = run_.SourceDir();
    run_.SetSourceDir(medium);
  }
  if (disc.empty()) survey_.NoteChainCabinetNotFound(info.name);
  return disc;
}

int CInstallHelper::PromptForDisk(const CabFileInfo& info) {
  FileSystem& fs = platform().fs;
  const std::string found = FindCabinetDisc(fs, run_.SourceDir(), info);
  if (!found.empty()) {
    run_.SetSourceDir(found);
    log_.WriteLog(DiscText("DISK %d;OK 1   ;", info.disk), LogFlush);
    return 0;
  }
  if (dialog_.Silent()) return -4;
  // The user may take long to answer, or never.
  RecordFlushedCabinets();

  const std::string caption = dialog_.Window() != nullptr && dialog_.Window()->Exists()
                                  ? dialog_.Window()->Caption()
                                  : std::string();
  const std::string title =
      caption + " : " +
      FormatAppString(LoadAppString(kDiscCaptionText), {std::to_string(info.disk)}) + " ";
  const std::optional<std::string> chosen =
      ui().ChooseDirectory(title, run_.SourceDir(), info.name);
  if (!chosen) {
    log_.WriteLog(
        DiscText("DISK %d;CANCEL ;", info.disk) + JoinPath(run_.SourceDir(), info.name) + "<__",
        kLine);
    return -3;
  }
  std::string dir = *chosen;
  if (!dir.empty() && IsPathSeparator(dir.back()) && dir.size() > 1) dir.pop_back();
  run_.SetSourceDir(dir);
  if (CabExistsInDir(fs, run_.SourceDir(), info.name) <= 0) return -4;
  log_.WriteLog(
      DiscText("DISK %d;OK 3   ;", info.disk) + JoinPath(run_.SourceDir(), info.name) + "<__",
      kLine);
  return 0;
}

}  // namespace tavo
