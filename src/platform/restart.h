#pragma once
// Replacing files that are in use, and restarting the system.
//
// A replacement at restart is kept as Windows keeps it: pairs of entries in the
// REG_MULTI_SZ value PendingFileRenameOperations of the key
// SYSTEM\CurrentControlSet\Control\Session Manager (store path, no view mapping).
// The first entry of a pair names the file to move ("\??\" + path), the second its
// destination ("!\??\" + path when an existing file is replaced), or is empty when
// the file is to be deleted. tavo-replace-pending carries them out at boot.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "platform/registry.h"

namespace tavo {

// The new content of a file in use waits beside it in a file named by this prefix,
// eight hexadecimal digits and ".tmp" (as FileSystem::CreateUniqueFile names them).
inline constexpr std::string_view kWaitingFilePrefix = "~waiting";
// True for such a name (without directory).
bool IsWaitingFileName(std::string_view name);

// A new content that replaces its target at the next start (absolute paths in one
// directory).
struct Replacement {
  std::string waiting;
  std::string target;
};

class Restart {
 public:
  virtual ~Restart() = default;
  // In one transaction, on disk before it answers: cancels every replacement already
  // recorded for a file of `written` (written directly since, so newer than what
  // waits for it), then records `scheduled`. The waiting files of cancelled
  // replacements are removed once the store no longer names them. False, with
  // LastError set, when nothing could be recorded.
  virtual bool UpdateReplacements(const std::vector<std::string>& written,
                                  const std::vector<Replacement>& scheduled) = 0;
  // Records that `tempPath` replaces `target` at the next start of the system.
  bool ScheduleReplace(const std::string& tempPath, const std::string& target) {
    return UpdateReplacements({}, {{tempPath, target}});
  }
  // Restarts the system now: TAVO_REBOOT_COMMAND when set, else "systemctl reboot".
  // False, with LastError set, when the command cannot be started or fails.
  virtual bool RestartNow() = 0;
};

inline constexpr std::string_view kSessionManagerKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingRenamesValue = "PendingFileRenameOperations";
inline constexpr std::string_view kDefaultRebootCommand = "systemctl reboot";

// One pending pair, its two entries spelled as stored.
struct PendingRename {
  std::string source;
  std::string target;  // empty: delete the source
  bool operator==(const PendingRename&) const = default;
};

// The pairs of the value's data, in order. Entries are null-terminated UTF-16LE
// strings; an empty entry where a pair would begin ends the list, and a first
// entry after which the data ends is not a pair and is left out.
std::vector<PendingRename> DecodePendingRenames(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodePendingRenames(const std::vector<PendingRename>& renames);

// The path an entry names, with or without the "\??\" prefix (and the "!" of a
// target); empty for an empty entry.
std::string PendingRenamePath(std::string_view entry);
// True when the target entry allows replacing an existing file ("!").
bool PendingRenameReplaces(std::string_view targetEntry);

// The pairs recorded in `registry`; kRegOk with none when the value or key is missing.
long ReadPendingRenames(Registry& registry, std::vector<PendingRename>& renames);
// Appends `rename` to the value, in one durable transaction with the read of what
// is there.
long AppendPendingRename(Registry& registry, const PendingRename& rename);
// In one durable transaction: removes every pair whose target names a path of
// `cancelledTargets` (into `cancelled`), then appends `added`.
long ReplacePendingRenames(Registry& registry, const std::set<std::string>& cancelledTargets,
                           const std::vector<PendingRename>& added,
                           std::vector<PendingRename>& cancelled);
// Removes one occurrence of each of `handled` (the earliest) from the value, in one
// transaction, so that pairs added meanwhile by others stay; the value is deleted
// when nothing remains.
long RemovePendingRenames(Registry& registry, const std::vector<PendingRename>& handled);

// Records replacements in `registry` and restarts with the configured command.
class RegistryRestart final : public Restart {
 public:
  RegistryRestart(Registry& registry, FileSystem& fs, ProcessRunner& processes,
                  const Environment& env)
      : registry_(registry), fs_(fs), processes_(processes), env_(env) {}

  // Records the paths as spelled on disk: other readers of the value do not look
  // names up without regard to case. Touches the store only when there is something
  // to record or cancel.
  bool UpdateReplacements(const std::vector<std::string>& written,
                          const std::vector<Replacement>& scheduled) override;
  // Waits for the command; its output goes where ours goes, and it may ask for
  // authorisation on our terminal.
  bool RestartNow() override;

 private:
  bool PairOf(const Replacement& replacement, PendingRename& pair) const;
  long TargetsToCancel(const std::vector<std::string>& written,
                       std::set<std::string>& cancel) const;
  void RemoveWaitingFiles(const std::vector<PendingRename>& cancelled) const;

  Registry& registry_;
  FileSystem& fs_;
  ProcessRunner& processes_;
  const Environment& env_;
};

}  // namespace tavo
