#include "engine/cabinet_map.h"

#include <cstdio>

#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr size_t kMaxDateLength = 32;

// "2009-01-15 10:00:00".
std::string DateText(const LocalTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

// A chain's second name is keyed under its first name.
std::string ChainFirstName(const std::string& token) {
  for (const ChainTableRow& row : kChainTable) {
    if (EqualsNoCase(token, row.first) || EqualsNoCase(token, row.second)) return row.first;
  }
  return token;
}

bool EndsWithVersionSuffix(const std::string& key) {
  // "~", two digits, ".cab"
  constexpr size_t kSuffixLength = 7;
  if (key.size() < kSuffixLength) return false;
  const size_t at = key.size() - kSuffixLength;
  return key[at] == '~' && IsAsciiDigit(key[at + 1]) && IsAsciiDigit(key[at + 2]) &&
         EqualsNoCase(std::string_view(key).substr(at + 3), ".cab");
}

// Cabinets built for the neighbouring data versions carry "~<version>" before the
// extension; within one version of the installed data they share the plain key.
std::string DropDataVersionSuffix(const std::string& key, int32_t dataVersion) {
  if (key.size() <= 8 || key.find('#') == std::string::npos || !EndsWithVersionSuffix(key)) {
    return key;
  }
  const size_t tilde = key.size() - 7;
  const int n = (key[tilde + 1] - '0') * 10 + (key[tilde + 2] - '0');
  if (n < static_cast<int64_t>(dataVersion) - 1 || n > static_cast<int64_t>(dataVersion) + 1) {
    return key;
  }
  size_t keep = tilde;
  if (keep > 0 && key[keep - 1] == '#') --keep;
  return key.substr(0, keep) + ".cab";
}

}  // namespace

std::string CInstallHelper::MakeCabKey(const std::string& fileName) const {
  const std::string base = FileNameOf(fileName);
  const size_t dot = base.find('.');
  std::string key = ChainFirstName(base.substr(0, dot));
  if (dot != std::string::npos) key += base.substr(dot);
  return AsciiUpper(DropDataVersionSuffix(key, dataVersion));
}

void CInstallHelper::FillCabFileInfoFromFile(CabFileInfo& info, const std::string& dir,
                                             const DirEntry& entry) {
  info.name = AsciiUpper(entry.name);
  info.key = MakeCabKey(info.name);
  info.disk = 1;
  info.flags = 0;
  info.chainIndex = -1;
  info.startVersion = -1;
  info.endVersion = -1;
  const std::optional<std::time_t> written = platform().fs.LastWriteTime(JoinPath(dir, entry.name));
  info.version = written ? DateText(platform().system.ToLocalTime(*written)) : std::string();
  info.startDate = info.version.substr(0, kMaxDateLength);
  info.endDate = info.startDate;
}

}  // namespace tavo
