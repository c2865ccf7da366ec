/*
 * Keeps the replacements to be done at the next start in the PendingFileRenameOperations value,
 * and restarts the system. Free functions convert between the value's UTF-16LE multi-string data
 * and PendingRename pairs, and read, cancel, append or remove pairs, each time inside a registry
 * transaction so that pairs written by others meanwhile survive. RegistryRestart checks every
 * requested replacement and turns it into a prefixed pair before touching the store. It then
 * cancels recorded pairs whose targets were written since, records the new pairs durably, and only
 * afterwards deletes the waiting files of the cancelled pairs. RestartNow runs the configured
 * reboot command and waits for it.
 */
#include "platform/restart.h"

#include <algorithm>
#include <cerrno>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Prefix of both entries that PairOf writes; PendingRenamePath strips it, accepting entries with
// or without it.
constexpr std::string_view kNtPrefix = "\\??\\";
// Put before the prefix of a target entry to allow overwriting an existing file, so
// PendingRenamePath must strip it first.
constexpr char kReplaceMark = '!';

std::u16string Utf16Units(const std::vector<uint8_t>& data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  // Bytes pair up little-endian; an odd trailing byte is dropped, so 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return units;
}

void AppendEntry(std::vector<uint8_t>& data, std::string_view entry) {
  // Paths from a Latin-1 mount must name the same files at the next start.
  for (char16_t unit : Utf8ToUtf16(entry, NotUtf8::kKeepBytes)) {
    data.push_back(static_cast<uint8_t>(unit & 0xFF));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  // Each entry ends with a two-byte null unit.
  data.push_back(0);
  data.push_back(0);
}

// Every null-terminated entry, empty ones included; text after the last null counts
// as an entry too, so that data lacking its terminator loses nothing.
std::vector<std::string> SplitEntries(const std::vector<uint8_t>& data) {
  const std::u16string units = Utf16Units(data);
  std::vector<std::string> entries;
  size_t begin = 0;
  // Units "a\0\0" give the entries "a" and ""; units "ab" without a terminator give "ab".
  while (begin < units.size()) {
    size_t end = units.find(u'\0', begin);
    if (end == std::u16string::npos) end = units.size();
    entries.push_back(
        Utf16ToUtf8(std::u16string_view(units).substr(begin, end - begin), NotUtf8::kKeepBytes));
    begin = end + 1;
  }
  return entries;
}

// An empty path is not absolute.
bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == kPathSeparator; }

// Registry status codes as LastError codes.
void SetRegistryError(long status) {
  // Only access denied keeps its own errno; every other status becomes EIO with the status number
  // in the text.
  if (status == kRegAccessDenied) {
    LastError::SetFromErrno(EACCES);
  } else {
    LastError::Set(EIO, "The settings store failed (status " + std::to_string(status) + ").");
  }
}

}  // namespace

bool IsWaitingFileName(std::string_view name) { return IsUniqueFileName(name, kWaitingFilePrefix); }

std::vector<PendingRename> DecodePendingRenames(const std::vector<uint8_t>& data) {
  const std::vector<std::string> entries = SplitEntries(data);
  std::vector<PendingRename> renames;
  // Encoded {"A","B"} splits into "A", "B", "": the pair is taken, then the lone trailing "" is
  // not. A delete pair {"A",""} splits into "A", "", "" and survives, since only an empty first
  // entry stops the loop.
  for (size_t i = 0; i + 1 < entries.size() && !entries[i].empty(); i += 2) {
    renames.push_back({entries[i], entries[i + 1]});
  }
  return renames;
}

std::vector<uint8_t> EncodePendingRenames(const std::vector<PendingRename>& renames) {
  std::vector<uint8_t> data;
  for (const PendingRename& rename : renames) {
    AppendEntry(data, rename.source);
    AppendEntry(data, rename.target);
  }
  // The extra null unit closes the list; with no pairs the data is just these two bytes.
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::string PendingRenamePath(std::string_view entry) {
  if (!entry.empty() && entry.front() == kReplaceMark) entry.remove_prefix(1);
  if (entry.substr(0, kNtPrefix.size()) == kNtPrefix) entry.remove_prefix(kNtPrefix.size());
  return std::string(entry);
}

bool PendingRenameReplaces(std::string_view targetEntry) {
  return !targetEntry.empty() && targetEntry.front() == kReplaceMark;
}

long ReadPendingRenames(Registry& registry, std::vector<PendingRename>& renames) {
  renames.clear();
  long status = kRegOk;
  std::unique_ptr<RegistryKey> key =
      registry.OpenKey(kSessionManagerKey, reg_access::kRead, RegView::k64, &status);
  if (!key) return status == kRegNotFound ? kRegOk : status;
  RegValue value;
  status = key->QueryValue(kPendingRenamesValue, value);
  if (status == kRegNotFound) return kRegOk;
  if (status != kRegOk) return status;
  renames = DecodePendingRenames(value.data);
  return kRegOk;
}

long AppendPendingRename(Registry& registry, const PendingRename& rename) {
  // Receives nothing, since an empty cancel set cancels no pair.
  std::vector<PendingRename> none;
  return ReplacePendingRenames(registry, {}, {rename}, none);
}

long ReplacePendingRenames(Registry& registry, const std::set<std::string>& cancelledTargets,
                           const std::vector<PendingRename>& added,
                           std::vector<PendingRename>& cancelled) {
  cancelled.clear();
  // Reading, filtering and writing share one durable transaction, so pairs added by another
  // process between the read and the write are not lost.
  return registry.RunInDurableTransaction([&] {
    long status = kRegOk;
    std::unique_ptr<RegistryKey> key =
        registry.CreateKey(kSessionManagerKey, reg_access::kAllAccess, RegView::k64, &status);
    if (!key) return status;
    std::vector<PendingRename> renames;
    RegValue value;
    status = key->QueryValue(kPendingRenamesValue, value);
    if (status == kRegOk) {
      renames = DecodePendingRenames(value.data);
    } else if (status != kRegNotFound) {
      return status;
    }
    std::erase_if(renames, [&](const PendingRename& rename) {
      // Targets are compared as bare paths; delete pairs, with an empty target, are never
      // cancelled.
      const bool cancel =
          !rename.target.empty() && cancelledTargets.count(PendingRenamePath(rename.target)) != 0;
      if (cancel) cancelled.push_back(rename);
      return cancel;
    });
    renames.insert(renames.end(), added.begin(), added.end());
    if (renames.empty()) {
      // When the value was missing and nothing remains, nothing is written.
      return status == kRegOk ? key->DeleteValue(kPendingRenamesValue) : kRegOk;
    }
    return key->SetValue(kPendingRenamesValue, RegType::kMultiString,
                         EncodePendingRenames(renames));
  });
}

long RemovePendingRenames(Registry& registry, const std::vector<PendingRename>& handled) {
  return registry.RunInTransaction([&] {
    long status = kRegOk;
    std::unique_ptr<RegistryKey> key =
        registry.OpenKey(kSessionManagerKey, reg_access::kAllAccess, RegView::k64, &status);
    if (!key) return status == kRegNotFound ? kRegOk : status;
    RegValue value;
    status = key->QueryValue(kPendingRenamesValue, value);
    if (status == kRegNotFound) return kRegOk;
    if (status != kRegOk) return status;
    std::vector<PendingRename> renames = DecodePendingRenames(value.data);
    for (const PendingRename& done : handled) {
      // Only the earliest equal pair goes; a pair listed twice in `handled` removes two
      // occurrences.
      const auto found = std::find(renames.begin(), renames.end(), done);
      if (found != renames.end()) renames.erase(found);
    }
    // An emptied list deletes the value instead of storing the bare terminator.
    if (renames.empty()) return key->DeleteValue(kPendingRenamesValue);
    return key->SetValue(kPendingRenamesValue, RegType::kMultiString,
                         EncodePendingRenames(renames));
  });
}

bool RegistryRestart::PairOf(const Replacement& replacement, PendingRename& pair) const {
  if (!IsAbsolute(replacement.waiting) || !IsAbsolute(replacement.target)) {
    LastError::Set(EINVAL, "A file can only be replaced at restart by its absolute path.");
    return false;
  }
  // An empty result from FullPath counts as failure.
  const std::string source = fs_.FullPath(replacement.waiting);
  const std::string destination = fs_.FullPath(replacement.target);
  if (source.empty() || destination.empty()) return false;
  // A rename never crosses file systems; one directory guarantees it does not.
  if (DirectoryOf(source) != DirectoryOf(destination)) {
    LastError::Set(EINVAL, "A file can only be replaced at restart by a file of its directory.");
    return false;
  }
  pair = {std::string(kNtPrefix) + source, kReplaceMark + std::string(kNtPrefix) + destination};
  return true;
}

// The files of `written` that a recorded replacement targets, spelled as recorded;
// looked up on disk only when some replacement is recorded at all.
long RegistryRestart::TargetsToCancel(const std::vector<std::string>& written,
                                      std::set<std::string>& cancel) const {
  std::vector<PendingRename> recorded;
  // Nothing written: the store is not read at all.
  if (written.empty()) return kRegOk;
  if (const long status = ReadPendingRenames(registry_, recorded); status != kRegOk) return status;
  std::set<std::string> targets;
  for (const PendingRename& rename : recorded) targets.insert(PendingRenamePath(rename.target));
  // No pair recorded: the files of `written` are never resolved on disk.
  if (targets.empty()) return kRegOk;
  for (const std::string& path : written) {
    // Resolved first, so the comparison uses the same on-disk spelling that PairOf records.
    const std::string onDisk = fs_.FullPath(path);
    if (targets.count(onDisk) != 0) cancel.insert(onDisk);
  }
  return kRegOk;
}

// Only a waiting file beside its target is ours to remove, whatever the store says.
void RegistryRestart::RemoveWaitingFiles(const std::vector<PendingRename>& cancelled) const {
  for (const PendingRename& rename : cancelled) {
    // The name check and the shared directory keep a pair written by someone else from making us
    // delete an unrelated file.
    const std::string waiting = PendingRenamePath(rename.source);
    if (IsWaitingFileName(FileNameOf(waiting)) &&
        DirectoryOf(waiting) == DirectoryOf(PendingRenamePath(rename.target))) {
      fs_.RemoveFile(waiting);
    }
  }
}

bool RegistryRestart::UpdateReplacements(const std::vector<std::string>& written,
                                         const std::vector<Replacement>& scheduled) {
  // Every pair is checked before the store is touched, so one bad replacement records nothing.
  std::vector<PendingRename> added(scheduled.size());
  for (size_t i = 0; i < scheduled.size(); ++i) {
    if (!PairOf(scheduled[i], added[i])) return false;
  }
  std::set<std::string> cancel;
  long status = TargetsToCancel(written, cancel);
  // Nothing to cancel or add: the store is not written.
  if (status == kRegOk && added.empty() && cancel.empty()) return true;
  std::vector<PendingRename> cancelled;
  // Runs only when reading the recorded targets succeeded; either failure is reported the same way
  // below.
  if (status == kRegOk) status = ReplacePendingRenames(registry_, cancel, added, cancelled);
  if (status != kRegOk) {
    SetRegistryError(status);
    return false;
  }
  // Runs after the commit, so the store never names a waiting file that was already deleted.
  RemoveWaitingFiles(cancelled);
  return true;
}

bool RegistryRestart::RestartNow() {
  // An empty variable counts as unset.
  std::string command = env_.Get("TAVO_REBOOT_COMMAND").value_or("");
  if (command.empty()) command = kDefaultRebootCommand;
  ProcessOptions options;
  options.hidden = false;
  std::unique_ptr<Process> process = processes_.Start(command, options);
  if (!process) return false;
  process->Wait(-1);
  const int32_t exitCode = process->ExitCode();
  // A nonzero exit fails with the command in the message; a failed start above returns false
  // without setting LastError here.
  if (exitCode != 0) {
    LastError::Set(EIO, "The restart command \"" + command + "\" ended with exit code " +
                            std::to_string(exitCode) + ".");
    return false;
  }
  return true;
}

}  // namespace tavo
