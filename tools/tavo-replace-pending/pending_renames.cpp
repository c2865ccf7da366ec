/*
 * Carries out the file replacements the setup recorded in the settings store, and judges whether
 * the store's files may decide them. CarryOutPendingRenames reads the recorded pairs and passes
 * each through CarryOut. CarryOut drops any pair that is not a waiting file renamed over a file in
 * its own directory, and Replace performs the rename. Successful pairs are flushed once per
 * directory; they leave the store, together with dropped and failed pairs, in one removal call.
 * StoreRefusal checks owner and permissions of the store file and its -wal log.
 */
#include "pending_renames.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"

namespace tavo {
namespace {

constexpr const char* kProgram = "tavo-replace-pending: ";

enum class Outcome { kDone, kNothingLeft, kFailed };

// A path counts as absolute only when it begins with the path separator; the empty path never
// does.
bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == kPathSeparator; }

bool Exists(const FileSystem& fs, const std::string& path) {
  return fs.FileExists(path) || fs.DirectoryExists(path);
}

// The checks run in order. A missing directory or a missing new file means the replacement can no
// longer happen and gives kNothingLeft, which does not mark a failure. An existing target the
// entry may not replace, or a failed rename, gives kFailed.
Outcome Replace(FileSystem& fs, const std::string& source, const std::string& target,
                bool mayReplace, std::ostream& out, std::ostream& err) {
  if (!fs.DirectoryExists(DirectoryOf(target))) {
    err << kProgram << "dropped the replacement of " << target
        << ": its directory no longer exists\n";
    return Outcome::kNothingLeft;
  }
  if (!Exists(fs, source)) {
    err << kProgram << "dropped the replacement of " << target << ": the new file " << source
        << " no longer exists\n";
    return Outcome::kNothingLeft;
  }
  if (!mayReplace && Exists(fs, target)) {
    err << kProgram << "could not move " << source << " to " << target
        << ": the target exists and the entry does not replace it; entry dropped\n";
    return Outcome::kFailed;
  }
  if (!fs.Rename(source, target)) {
    err << kProgram << "could not replace " << target << " with " << source << ": "
        << LastError::Text() << "; entry dropped\n";
    return Outcome::kFailed;
  }
  out << "Replaced " << target << "\n";
  return Outcome::kDone;
}

Outcome CarryOut(FileSystem& fs, const PendingRename& rename, std::ostream& out,
                 std::ostream& err) {
  // The raw strings go through PendingRenamePath to become paths. The empty-target test and
  // PendingRenameReplaces look at the raw target.
  const std::string source = PendingRenamePath(rename.source);
  const std::string target = PendingRenamePath(rename.target);
  const bool deletion = rename.target.empty();
  if (!IsAbsolute(source) || (!deletion && !IsAbsolute(target))) {
    err << kProgram << "dropped an entry that names no absolute path: \"" << rename.source
        << "\" \"" << rename.target << "\"\n";
    return Outcome::kFailed;
  }
  // Run as root at boot, so only what the setup itself records is carried out: its
  // waiting file renamed over the file beside it.
  if (deletion) {
    err << kProgram << "dropped the deletion of " << source << ": the setup never records one\n";
    return Outcome::kFailed;
  }
  // A source that IsWaitingFileName accepts is still dropped when its target lies in another
  // directory.
  if (!IsWaitingFileName(FileNameOf(source)) || DirectoryOf(source) != DirectoryOf(target)) {
    err << kProgram << "dropped the replacement of " << target << " with " << source
        << ": not a waiting file of the setup in the target's directory\n";
    return Outcome::kFailed;
  }
  return Replace(fs, source, target, PendingRenameReplaces(rename.target), out, err);
}

// The directory whose entry a pair changed.
std::string ChangedDirectory(const PendingRename& rename) {
  // For a deletion the target is empty, so the source's directory is the one that changed.
  return DirectoryOf(PendingRenamePath(rename.target.empty() ? rename.source : rename.target));
}

}  // namespace

std::string StoreRefusal(const FileSystem& fs, const std::string& storeFile, uint32_t user) {
  // The log holds commits not yet in the file itself: whoever may write it decides
  // what the store says as much as whoever may write the file.
  for (const std::string& file : {storeFile, storeFile + "-wal"}) {
    // The store file is always checked, while the -wal file is checked only when it exists.
    if (file != storeFile && !fs.FileExists(file)) continue;
    const std::optional<uint32_t> owner = fs.Owner(file);
    const std::optional<uint32_t> mode = fs.Permissions(file);
    if (!owner || !mode) return "cannot check " + file + ": " + LastError::Text();
    if (*owner != 0 && *owner != user) {
      return file + " belongs to user " + std::to_string(*owner) +
             ", neither root nor the user running this";
    }
    // 022 selects the group and other write bits: mode 0644 passes, while 0664 leaves 020 and is
    // refused.
    if ((*mode & 022) != 0) return file + " may be written by its group or by others";
  }
  // An empty string means neither file gives a reason to refuse.
  return {};
}

int CarryOutPendingRenames(Registry& registry, FileSystem& fs, std::ostream& out,
                           std::ostream& err) {
  std::vector<PendingRename> renames;
  if (const long status = ReadPendingRenames(registry, renames); status != kRegOk) {
    err << kProgram << "cannot read the pending replacements from the settings store (status "
        << status << ")\n";
    return kPendingStoreFailed;
  }

  // handled collects the pairs to remove from the store. done holds successful renames until their
  // directory has been flushed.
  bool failed = false;
  std::vector<PendingRename> handled;
  std::vector<PendingRename> done;
  for (const PendingRename& rename : renames) {
    switch (CarryOut(fs, rename, out, err)) {
      case Outcome::kDone:
        done.push_back(rename);
        break;
      case Outcome::kFailed:
        failed = true;
        handled.push_back(rename);
        break;
      case Outcome::kNothingLeft:
        handled.push_back(rename);
        break;
    }
  }

  // A pair leaves the store only once its rename is durable; one whose volume could
  // not be flushed stays, and the next start finds it done (its new file gone).
  std::map<std::string, bool> flushed;
  for (const PendingRename& rename : done) {
    const std::string directory = ChangedDirectory(rename);
    auto found = flushed.find(directory);
    if (found == flushed.end()) {
      // flushed keeps one SyncVolume result per directory, so several pairs in one directory cost
      // one flush and share its outcome.
      const bool synced = fs.SyncVolume(directory);
      if (!synced) {
        err << kProgram << "could not flush " << directory << ": " << LastError::Text() << "\n";
        failed = true;
      }
      found = flushed.emplace(directory, synced).first;
    }
    if (found->second) handled.push_back(rename);
  }

  // A failure to remove the handled pairs returns kPendingStoreFailed, even when every rename
  // succeeded.
  if (!handled.empty()) {
    if (const long status = RemovePendingRenames(registry, handled); status != kRegOk) {
      err << kProgram << "cannot remove the carried out replacements from the settings store "
          << "(status " << status << ")\n";
      return kPendingStoreFailed;
    }
  }
  return failed ? kPendingSomeFailed : kPendingAllDone;
}

}  // namespace tavo
