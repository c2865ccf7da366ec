#pragma once
// Helpers of the control file's deletion commands (EXECDELFILESLIST, DELCONFIGITEM).
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// Flags of CInstallHelper::ExecDeleteFilesList.
inline constexpr int kDeleteRecursive = 0x1;
inline constexpr int kDeleteForce = 0x2;
inline constexpr int kDeleteTestOnly = 0x400;

// How DelConfigItem compares an entry name with a list name (ASCII case ignored).
inline constexpr int kNameBegins = 1;
inline constexpr int kNameEnds = 2;
inline constexpr int kNameEquals = 3;
inline constexpr int kNameMatchesPattern = 128;

// A sorted list of upper-case file keys, one per line of the text it is built from.
// Keys join path components with '\' as control files write them; an entry written
// with '/' names the same file.
class NameList {
 public:
  explicit NameList(std::string_view text);
  bool Contains(std::string_view key) const;
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<std::string> entries_;
};

// The last (compareLevel + 1) components of `path` joined by '\', at least the
// file name: the key a file is looked up under in a NameList.
std::string FileKey(std::string_view path, int compareLevel);

// True when `name` compares equal to `listName` under `mode` (kNameBegins ...).
bool NameMatches(std::string_view name, std::string_view listName, int mode);

}  // namespace tavo
