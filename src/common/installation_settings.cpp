/*
 * Reads the installed product's settings from the registry store and keeps each successful reading
 * in the one process-wide InstallationSettingsMemory, so later calls from any InstallationSettings
 * answer without the store; a failed or empty reading stays empty and is tried again on the next
 * call. The binary configuration value is split into alphanumeric fields, and field 4 is a bit
 * mask matched against the brand table that BrandTableOf builds from the BrandCodes setting, or
 * against the placeholder codes. Language checks turn culture names into locale ids through
 * CultureTable and compare them with the LANGID# entries of the languages key. Writes into the
 * product directory go through a ProductTree each object opens, except while a plan's scratch
 * directory is set.
 */
#include "common/installation_settings.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/setup_error.h"
#include "common/setup_log.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

// The product's own keys are read in the 32-bit registry view, ReadValue's default; only the SQL
// tool lookups open the 64-bit view.
constexpr std::string_view kSetupKey = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
constexpr std::string_view kDirectoriesKey = "SOFTWARE\\Norvent AG\\TavoWin\\Directories";
constexpr std::string_view kInfomittelKey = "SOFTWARE\\Norvent AG\\TavoWin\\Infomittel";
constexpr std::string_view kLanguagesKey = "SOFTWARE\\Norvent AG\\TavoWin\\Languages";
constexpr std::string_view kSqlClientSetupKey =
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup";
constexpr std::string_view kSqlSetupKey =
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\Setup";
constexpr std::string_view kDtsPathKey =
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\SSIS\\Setup\\DTSPath";

// The Linux layouts of the SQL Server tools below their registered directories.
constexpr std::string_view kSqlcmdBelowSqlPath = "bin/sqlcmd";
constexpr std::string_view kDtexecBelowDtsPath = "bin/dtexec";

constexpr std::string_view kBrandCodesValue = "BrandCodes";
// The first table row carries every bit but the top one, so it matches any brand mask;
// GetMakeNotInList leaves it out by its underscore.
constexpr const char* kEveryBrandCode = "_";
constexpr uint32_t kEveryBrandMask = 0x7FFFFFFF;

constexpr size_t kConfigurationMaxBytes = 260;
// Fields 0 to 4 can be asked; any other n answers empty without touching the store.
constexpr int kLastConfigurationField = 4;

// Answers nullopt both when the key cannot be opened and when the value cannot be queried, so
// callers cannot tell the two apart.
std::optional<RegValue> ReadValue(Registry& registry, std::string_view keyPath,
                                  std::string_view name, RegView view = RegView::k32) {
  auto key = registry.OpenKey(keyPath, reg_access::kRead, view);
  if (!key) return std::nullopt;
  RegValue value;
  if (key->QueryValue(name, value) != kRegOk) return std::nullopt;
  return value;
}

// A value read into a text buffer, whatever its type, as the registry hands it out.
std::optional<std::string> ReadText(Registry& registry, std::string_view keyPath,
                                    std::string_view name, RegView view = RegView::k32) {
  auto value = ReadValue(registry, keyPath, name, view);
  if (!value) return std::nullopt;
  return RegDataToString(value->data);
}

std::optional<uint32_t> ReadDword(Registry& registry, std::string_view keyPath,
                                  std::string_view name) {
  auto value = ReadValue(registry, keyPath, name);
  if (!value) return std::nullopt;
  return RegDataToDword(value->data);
}

// The configuration value: single-byte text up to its first zero byte.
std::optional<std::string> ReadConfiguration(Registry& registry) {
  auto value = ReadValue(registry, kSetupKey, "Configuration");
  // A value of another type or longer than kConfigurationMaxBytes counts as unreadable, which
  // makes GetConfigurationField throw.
  if (!value || value->type != RegType::kBinary || value->data.size() > kConfigurationMaxBytes) {
    return std::nullopt;
  }
  const auto end = std::find(value->data.begin(), value->data.end(), uint8_t{0});
  return std::string(value->data.begin(), end);
}

// Field n of the configuration text: the runs of letters and digits, each ended by
// one other character. Asking beyond the last field gives the last one, with its
// separator when the text ends with one.
std::string_view ConfigurationField(std::string_view text, int n) {
  // Worked example: "AB-12-x" with n 1 skips "AB" and its '-', then stops after "12"; "A--B" with
  // n 1 gives an empty field, as the second '-' ends no letters.
  size_t pos = 0;
  size_t start = 0;
  for (int field = 0; pos < text.size(); ++field) {
    start = pos;
    while (pos < text.size() && IsAsciiAlnum(text[pos])) ++pos;
    if (field == n) break;
    if (pos < text.size()) ++pos;
  }
  return text.substr(start, pos - start);
}

// Bytes above 127 of the configuration are taken as Latin-1 characters.
std::string Latin1ToUtf8(std::string_view bytes) {
  // Each byte becomes the UTF-16 unit of the same value, so 0xE9 turns into U+00E9 and then into
  // two UTF-8 bytes.
  std::u16string units;
  for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
  return Utf16ToUtf8(units);
}

bool IsCode(std::string_view culture) {
  return std::all_of(culture.begin(), culture.end(), IsAsciiAlnum);
}

// A full culture name gives its row's identifier; a language code ("de", "sr")
// gives the identifier of every row whose name continues it with a separator.
std::vector<uint32_t> LocaleIdsOf(std::string_view culture) {
  std::vector<uint32_t> ids;
  // A name holding a separator, such as "de-DE", is matched whole and only its first row counts; a
  // code such as "sr" also matches a row like "sr-Latn-RS", because the character after the code
  // is not a letter or digit.
  const bool code = IsCode(culture);
  for (const CultureRow& row : CultureTable) {
    const std::string_view name(row.name);
    if (!code) {
      if (EqualsNoCase(name, culture)) {
        ids.push_back(row.lcid);
        break;
      }
    } else if (name.size() > culture.size() && StartsWithNoCase(name, culture) &&
               !IsAsciiAlnum(name[culture.size()])) {
      ids.push_back(row.lcid);
    }
  }
  return ids;
}

// Worked example: {"de-DE", "fr-FR"} gives "('de-DE','fr-FR')"; no names give "()".
std::string QuotedList(const std::vector<std::string_view>& names) {
  std::string list = "(";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ',';
    list += '\'';
    list += names[i];
    list += '\'';
  }
  return list + ")";
}

// Path of a SQL Server tool below the directory a registry value names; empty when
// the value cannot be read.
std::string ToolPath(const std::optional<std::string>& directory, std::string_view below) {
  return directory ? JoinPath(*directory, below) : std::string();
}

// With the seven placeholders, "A" gets mask 0x1 and "G" gets 0x40, each code one bit above the
// one before it.
std::vector<BrandRow> PlaceholderBrandTable() {
  std::vector<BrandRow> table = {{kEveryBrandCode, kEveryBrandMask}};
  uint32_t mask = 1;
  for (const char* code : kPlaceholderBrandCodes) {
    table.push_back({code, mask});
    mask <<= 1;
  }
  return table;
}

}  // namespace

std::optional<std::vector<BrandRow>> BrandTableOf(std::string_view codes) {
  // The part count is checked first, so six or eight codes fail before any code is looked at.
  const std::vector<std::string> parts = SplitAt(codes, ",");
  if (parts.size() != kPlaceholderBrandCodes.size()) return std::nullopt;
  std::vector<BrandRow> table = {{kEveryBrandCode, kEveryBrandMask}};
  uint32_t mask = 1;
  for (const std::string& part : parts) {
    const std::string code = TrimControl(part);
    if (code.size() != 1 || !IsAsciiAlpha(code[0])) return std::nullopt;
    for (const BrandRow& row : table) {
      // The scan includes the "_" row, though a code that passed the letter check can never equal
      // it.
      if (EqualsNoCase(row.code, code)) return std::nullopt;  // the masks would be ambiguous
    }
    table.push_back({code, mask});
    mask <<= 1;
  }
  return table;
}

// A function-local static, created on the first call and shared by every InstallationSettings in
// the process.
InstallationSettingsMemory& InstallationSettingsMemory::Get() {
  static InstallationSettingsMemory memory;
  return memory;
}

// Assigning a fresh object clears every field in place, so references already handed out by Get
// stay valid.
void InstallationSettingsMemory::Reset() { Get() = InstallationSettingsMemory(); }

std::string InstallationSettings::GetConfigurationField(int n) {
  if (n < 0 || n > kLastConfigurationField) return {};
  std::string& configuration = InstallationSettingsMemory::Get().configuration;
  // An empty stored value also counts as not read, so the store is asked again on every call.
  if (configuration.empty()) {
    auto text = ReadConfiguration(platform_.registry);
    if (!text) throw SetupError("Error: Failed to open Registry Key 'Setup\\Configuration'");
    configuration = *text;
  }
  return Latin1ToUtf8(ConfigurationField(configuration, n));
}

// Only a successful reading is remembered: a missing InstallType answers false now and is read
// again next time. A value whose leading number is 1 means installed, any other means not.
bool InstallationSettings::IsServerInstalled() {
  std::optional<bool>& remembered = InstallationSettingsMemory::Get().serverInstalled;
  if (remembered) return *remembered;
  auto installType = ReadText(platform_.registry, kSetupKey, "InstallType");
  if (!installType) return false;
  remembered = LeadingNumber(*installType) == 1;
  return *remembered;
}

// Both must hold: the setup key must open for writing, and the store must report itself writable.
bool InstallationSettings::HasAdminRights() {
  return platform_.registry.OpenKey(kSetupKey, reg_access::kWrite, RegView::k32) != nullptr &&
         platform_.registry.Writable();
}

std::string InstallationSettings::GetProductDir() {
  std::string& productDir = InstallationSettingsMemory::Get().productDir;
  if (productDir.empty()) {
    auto stored = ReadText(platform_.registry, kDirectoriesKey, "ProductDir");
    // Always one separator more, even after a stored one: paths are appended to it.
    if (stored) productDir = *stored + kPathSeparator;
  }
  return productDir;
}

// The tree belongs to this object while the directory is process-wide, so after a Reset or a
// changed setting the tree is reopened whenever its root no longer matches the normalized
// directory without trailing separators.
ProductTree* InstallationSettings::ProductFiles() {
  const std::string root = GetProductDir();
  if (root.empty()) {
    LastError::Set(ENOENT, "no product directory is configured");
    return nullptr;
  }
  if (!productFiles_ || productFiles_->Root() != StripTrailingSeparators(NormalizePath(root))) {
    productFiles_ = platform_.fs.OpenProductTree(root);
  }
  return productFiles_.get();
}

ProductTree* InstallationSettings::ProductTreeFor(const std::string& path) {
  // While a plan's scratch directory is set, every write goes by plain path, so nothing reaches
  // the product tree.
  if (!planScratchDir_.empty() || GetProductDir().empty()) return nullptr;
  ProductTree* tree = ProductFiles();
  return tree != nullptr && tree->Contains(path) ? tree : nullptr;
}

void InstallationSettings::SaveDocument(XmlDocument& document, const std::string& path) {
  if (ProductTree* tree = ProductTreeFor(path)) {
    document.Save(*tree, path);
  } else {
    document.Save(path);
  }
}

// A missing value, or one RegDataToDword cannot read, answers false and is not remembered; any
// nonzero DWORD means enabled.
bool InstallationSettings::IsApos2Enabled() {
  std::optional<bool>& remembered = InstallationSettingsMemory::Get().apos2Enabled;
  if (remembered) return *remembered;
  auto apos2 = ReadDword(platform_.registry, kInfomittelKey, "Apos2");
  if (!apos2) return false;
  remembered = *apos2 != 0;
  return *remembered;
}

// An empty name from the system is asked for again on the next call.
std::string InstallationSettings::GetLocalComputerName() {
  std::string& computerName = InstallationSettingsMemory::Get().computerName;
  if (computerName.empty()) computerName = platform_.system.ComputerName();
  return computerName;
}

std::string InstallationSettings::GetSqlcmdPath() {
  std::string& sqlcmdPath = InstallationSettingsMemory::Get().sqlcmdPath;
  if (sqlcmdPath.empty()) {
    // The client tools key is tried first, then the setup key; when neither gives SQLPath the path
    // stays empty and is looked up again on the next call.
    auto key = platform_.registry.OpenKey(kSqlClientSetupKey, reg_access::kRead, RegView::k64);
    if (!key) key = platform_.registry.OpenKey(kSqlSetupKey, reg_access::kRead, RegView::k64);
    RegValue value;
    if (key && key->QueryValue("SQLPath", value) == kRegOk) {
      sqlcmdPath = ToolPath(RegDataToString(value.data), kSqlcmdBelowSqlPath);
    }
  }
  return sqlcmdPath;
}

std::string InstallationSettings::GetDtexecPath() {
  std::string& dtexecPath = InstallationSettingsMemory::Get().dtexecPath;
  if (dtexecPath.empty()) {
    // The empty name asks for the key's default value.
    dtexecPath = ToolPath(ReadText(platform_.registry, kDtsPathKey, ""), kDtexecBelowDtsPath);
  }
  return dtexecPath;
}

InstallationSettings::InstalledLanguages InstallationSettings::ReadInstalledLanguages() {
  InstalledLanguages installed;
  auto key = platform_.registry.OpenKey(kLanguagesKey, reg_access::kRead, RegView::k32);
  if (!key) return installed;
  RegValue value;
  const uint32_t countOf =
      key->QueryValue("countOf", value) == kRegOk ? RegDataToDword(value.data).value_or(0) : 0;
  // A 64-bit counter keeps the loop finite even when countOf is 0xFFFFFFFF, where a 32-bit one
  // would wrap round and never pass it.
  for (uint64_t i = 1; i <= countOf; ++i) {
    std::optional<uint32_t> lcid;
    if (key->QueryValue("LANGID#" + std::to_string(i), value) == kRegOk) {
      lcid = RegDataToDword(value.data);
    }
    // A missing LANGID#n entry, or one that is not a DWORD, ends the list there, and the ids
    // already read are kept.
    if (!lcid) {
      installed.complete = false;
      break;
    }
    installed.ids.push_back(*lcid);
  }
  return installed;
}

// An empty culture counts as installed and an unknown one as not. A match is found even in a list
// that breaks off; only a miss in such a list throws, since the lost entries might have held it.
bool InstallationSettings::IsLanguageAmong(const std::string& culture,
                                           const InstalledLanguages& installed) {
  if (culture.empty()) return true;
  const std::vector<uint32_t> ids = LocaleIdsOf(culture);
  if (ids.empty()) return false;
  for (const uint32_t lcid : installed.ids) {
    if (std::find(ids.begin(), ids.end(), lcid) != ids.end()) return true;
  }
  if (!installed.complete) throw SetupError("Error: Failed to open Registry Key 'LANGID#?'");
  return false;
}

bool InstallationSettings::IsLanguageInstalled(const std::string& culture) {
  // Empty or unknown cultures are settled without reading the languages key, so a broken list
  // cannot make them throw.
  if (culture.empty() || LocaleIdsOf(culture).empty()) return IsLanguageAmong(culture, {});
  return IsLanguageAmong(culture, ReadInstalledLanguages());
}

// Lists every CultureTable name whose language is installed, in table order, and throws like
// IsLanguageAmong when the list breaks off before a name is found.
std::string InstallationSettings::GetLngNotInList() {
  const InstalledLanguages languages = ReadInstalledLanguages();
  std::vector<std::string_view> installed;
  for (const CultureRow& row : CultureTable) {
    if (IsLanguageAmong(row.name, languages)) installed.emplace_back(row.name);
  }
  return QuotedList(installed);
}

std::string InstallationSettings::GetMakeNotInList() {
  // Throws when the configuration cannot be read. Worked example: field 4 "5" is mask 0x5, which
  // with the placeholders selects "A" and "C" and gives "('A','C')".
  const auto brandMask = static_cast<uint32_t>(LeadingInt(GetConfigurationField(4)));
  std::vector<std::string_view> selected;
  for (const BrandRow& row : GetBrandTable()) {
    if ((row.mask & brandMask) != 0 && row.code[0] != '_') selected.emplace_back(row.code);
  }
  return QuotedList(selected);
}

const std::vector<BrandRow>& InstallationSettings::GetBrandTable() {
  std::vector<BrandRow>& table = InstallationSettingsMemory::Get().brandTable;
  if (!table.empty()) return table;
  // A missing value falls back to the placeholders and is remembered, so the log line is written
  // only once per process or Reset.
  const std::optional<RegValue> value = ReadValue(platform_.registry, kSetupKey, kBrandCodesValue);
  if (!value) {
    table = PlaceholderBrandTable();
    log_.WriteLog(
        "CInstallHelper::Setup\\BrandCodes not set: the built-in placeholder brand codes " +
            JoinWith({kPlaceholderBrandCodes.begin(), kPlaceholderBrandCodes.end()}, ",") +
            " apply",
        LogEndLine | LogFlush);
    return table;
  }
  std::optional<std::vector<BrandRow>> read;
  // A value that is not a string type is treated like malformed text and throws.
  if (value->type == RegType::kString) read = BrandTableOf(RegDataToString(value->data));
  // Not remembered: the next call reads the setting again, as for the configuration.
  if (!read) {
    throw SetupError(
        "Error: Registry value 'Setup\\BrandCodes' is not seven one-letter brand codes "
        "separated by commas");
  }
  table = std::move(*read);
  return table;
}

// Each call may read and throw through GetBrandTable until a table has been remembered.
std::optional<uint32_t> InstallationSettings::GetBrandMask(std::string_view code) {
  for (const BrandRow& row : GetBrandTable()) {
    if (EqualsNoCase(row.code, code)) return row.mask;
  }
  return std::nullopt;
}

}  // namespace tavo
