#include "platform/restart.h"

#include <algorithm>
#include <cerrno>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr std::string_view kNtPrefix = "\\??\\";
constexpr char kReplaceMark = '!';

std::u16string Utf16Units(const std::vector<uint8_t>& data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return units;
}

void AppendEntry(std::vector<uint8_t>& data, std::string_view entry) {
  for (char16_t unit : Utf8ToUtf16(entry)) {
    data.push_back(static_cast<uint8_t>(unit & 0xFF));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
}

// Every null-terminated entry, empty ones included; text after the last null counts
// as an entry too, so that data lacking its terminator loses nothing.
std::vector<std::string> SplitEntries(const std::vector<uint8_t>& data) {
  const std::u16string units = Utf16Units(data);
  std::vector<std::string> entries;
  size_t begin = 0;
  while (begin < units.size()) {
    size_t end = units.find(u'\0', begin);
    if (end == std::u16string::npos) end = units.size();
    entries.push_back(Utf16ToUtf8(std::u16string_view(units).substr(begin, end - begin)));
    begin = end + 1;
  }
  return entries;
}

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == kPathSeparator; }

// Registry status codes as LastError codes.
void SetRegistryError(long status) {
  if (status == kRegAccessDenied) {
    LastError::SetFromErrno(EACCES);
  } else {
    LastError::Set(EIO, "The settings store failed (status " + std::to_string(status) + ").");
  }
}

}  // namespace

std::vector<PendingRename> DecodePendingRenames(const std::vector<uint8_t>& data) {
  const std::vector<std::string> entries = SplitEntries(data);
  std::vector<PendingRename> renames;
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
  return registry.RunInTransaction([&] {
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
    renames.push_back(rename);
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
      const auto found = std::find(renames.begin(), renames.end(), done);
      if (found != renames.end()) renames.erase(found);
    }
    if (renames.empty()) return key->DeleteValue(kPendingRenamesValue);
    return key->SetValue(kPendingRenamesValue, RegType::kMultiString,
                         EncodePendingRenames(renames));
  });
}

bool RegistryRestart::ScheduleReplace(const std::string& tempPath, const std::string& target) {
  if (!IsAbsolute(tempPath) || !IsAbsolute(target)) {
    LastError::Set(EINVAL, "A file can only be replaced at restart by its absolute path.");
    return false;
  }
  const std::string source = fs_.FullPath(tempPath);
  const std::string destination = fs_.FullPath(target);
  if (source.empty() || destination.empty()) return false;
  // A rename never crosses file systems; one directory guarantees it does not.
  if (DirectoryOf(source) != DirectoryOf(destination)) {
    LastError::Set(EINVAL, "A file can only be replaced at restart by a file of its directory.");
    return false;
  }
  const PendingRename rename{std::string(kNtPrefix) + source,
                             kReplaceMark + std::string(kNtPrefix) + destination};
  if (const long status = AppendPendingRename(registry_, rename); status != kRegOk) {
    SetRegistryError(status);
    return false;
  }
  return true;
}

bool RegistryRestart::RestartNow() {
  std::string command = env_.Get("TAVO_REBOOT_COMMAND").value_or("");
  if (command.empty()) command = kDefaultRebootCommand;
  ProcessOptions options;
  options.hidden = false;
  std::unique_ptr<Process> process = processes_.Start(command, options);
  if (!process) return false;
  process->Wait(-1);
  const int32_t exitCode = process->ExitCode();
  if (exitCode != 0) {
    LastError::Set(EIO, "The restart command \"" + command + "\" ended with exit code " +
                            std::to_string(exitCode) + ".");
    return false;
  }
  return true;
}

}  // namespace tavo
