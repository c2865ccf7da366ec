// Registry paths of control files ("HKLM\Software\X\Name", "HKODBC\MyDsn\DBQ") turned
// into keys and values of HKEY_LOCAL_MACHINE, always in the 32-bit view, where the
// 32-bit ODBC driver looks for its data sources too.
#include "common/installation_settings.h"
#include "common/setup_log.h"
#include "platform/text.h"

namespace tavo {
namespace {

struct RegRoot {
  const char* name;  // compared with exact case
  const char* prefix;
};

constexpr RegRoot kRoots[] = {
    {"HKEY_LOCAL_MACHINE", ""},
    {"HKLM", ""},
    {"HKNV", "Software\\Norvent AG\\"},
    {"HKODBC", "Software\\ODBC\\ODBC.INI\\"},
};

// Values whose name or data would not fit the buffers the lookup reads them into
// are passed over.
constexpr size_t kMaxIndexedNameChars = 259;
constexpr size_t kMaxIndexedDataBytes = 260;

// The path below HKLM, or nullopt for an unknown root. The root ends at the first
// backslash or slash; the rest is taken as it stands.
std::optional<std::string> SubkeyOf(const std::string& keyPath) {
  const size_t separator = keyPath.find_first_of("\\/");
  const std::string root = keyPath.substr(0, separator);
  const std::string rest = separator == std::string::npos ? "" : keyPath.substr(separator + 1);
  for (const RegRoot& known : kRoots) {
    if (root == known.name) return known.prefix + rest;
  }
  return std::nullopt;
}

// Splits "key\name" at the last backslash; without one the whole text is the key.
std::pair<std::string, std::string> SplitValuePath(const std::string& path) {
  const size_t last = path.rfind('\\');
  if (last == std::string::npos) return {path, ""};
  return {path.substr(0, last), path.substr(last + 1)};
}

long ApplyType(RegistryKey& key, const std::string& name, const std::string& value,
               const std::string& type, bool& knownType) {
  knownType = true;
  if (EqualsNoCase(type, "REG_SZ"))
    return key.SetValue(name, RegType::kString, RegStringData(value));
  if (EqualsNoCase(type, "REG_EXPAND_SZ")) {
    return key.SetValue(name, RegType::kExpandString, RegStringData(value));
  }
  if (EqualsNoCase(type, "REG_DWORD")) {
    return key.SetValue(name, RegType::kDword,
                        RegDwordData(static_cast<uint32_t>(LeadingInt(value))));
  }
  if (EqualsNoCase(type, "DELETEVALUE")) return key.DeleteValue(name);
  if (EqualsNoCase(type, "RECURSEDELETEKEY")) return key.DeleteTree(name);
  knownType = false;
  return kRegInvalidParameter;
}

// Non-ASCII characters are taken for letters: the data are product names, where
// they are umlauts and the like.
bool IsWordCharacter(char c) {
  return IsAsciiAlnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// True when `data` begins with `token` (ignoring case) as a whole word.
bool BeginsWithWord(const std::string& data, const std::string& token) {
  return StartsWithNoCase(data, token) &&
         (data.size() == token.size() || !IsWordCharacter(data[token.size()]));
}

}  // namespace

std::unique_ptr<RegistryKey> InstallationSettings::OpenRegKey(const std::string& keyPath,
                                                              uint32_t access, bool create,
                                                              long* status) {
  const std::optional<std::string> subkey = SubkeyOf(keyPath);
  if (!subkey) return nullptr;
  Registry& registry = platform_.registry;
  std::unique_ptr<RegistryKey> key = registry.OpenKey(*subkey, access, RegView::k32, status);
  if (!key && create) {
    key = registry.CreateKey(*subkey,
                             reg_access::kRead | reg_access::kSetValue | reg_access::kCreateSubKey,
                             RegView::k32, status);
  }
  return key;
}

int InstallationSettings::SetRegValue(const std::string& path, const std::string& value,
                                      const std::string& type) {
  const std::string effectiveType = type.empty() ? "REG_SZ" : type;
  const auto [keyPath, name] = SplitValuePath(path);
  long status = kRegOk;
  std::unique_ptr<RegistryKey> key = OpenRegKey(keyPath, reg_access::kAllAccess, true, &status);
  bool knownType = true;
  if (key) status = ApplyType(*key, name, value, effectiveType, knownType);
  // A failed write stays quiet for the caller, as it always has; a full disk gets a
  // line of its own, so the administrator learns why the value is missing.
  if (status == kRegDiskFull) {
    log_.WriteLog(
        "Registry: " + path + " not written: no space left on device for the settings store",
        LogEndLine);
  }
  if (!key || !knownType) return -1;
  return status == kRegOk ? 1 : 0;
}

int InstallationSettings::FindIndexedValues(std::vector<int>& numbers, const std::string& keyPath,
                                            const std::string& prefix, const std::string& tokenList,
                                            const std::string& separator) {
  if (separator.empty() || tokenList.empty()) return -1;
  const std::vector<std::string> tokens = SplitAt(tokenList, separator);
  std::vector<int> found(tokens.size(), -1);

  std::unique_ptr<RegistryKey> key = OpenRegKey(keyPath, reg_access::kRead, true);
  if (!key) return -1;
  RegValue countOf;
  const uint32_t limit =
      key->QueryValue("countOf", countOf) == kRegOk ? RegDataToDword(countOf.data).value_or(0) : 0;

  RegValue value;
  for (uint32_t index = 0; key->EnumValue(index, value) == kRegOk; ++index) {
    if (Utf8ToUtf16(value.name).size() > kMaxIndexedNameChars ||
        value.data.size() > kMaxIndexedDataBytes || !StartsWithNoCase(value.name, prefix)) {
      continue;
    }
    const int n = LeadingInt(value.name.substr(prefix.size()));
    if (static_cast<uint32_t>(n) > limit) continue;
    const std::string data = RegDataToString(value.data);
    for (size_t t = 0; t < tokens.size(); ++t) {
      if (BeginsWithWord(data, tokens[t])) found[t] = n;
    }
  }
  numbers = found;
  return static_cast<int>(tokens.size());
}

}  // namespace tavo
