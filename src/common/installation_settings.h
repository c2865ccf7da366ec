#pragma once
// What the setup knows about the installed product: read from the registry store
// through the CInstallHelper operations of installation_settings.cpp, and kept for
// the life of the process once read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"

namespace tavo {

// Culture names the product knows, in the order the language lists are built.
inline constexpr const std::array<CultureRow, 43>& CultureTable = kProductCultures;

// One row of the brand table (CInstallHelper::GetBrandTable): "_" for every brand,
// then seven one-letter codes with the masks 0x1 to 0x40. The codes name the brands
// in the medium's cabinet names and in the brand columns of its databases.
struct BrandRow {
  std::string code;  // compared ignoring case
  uint32_t mask;     // bit of configuration field 4
};

// The one-letter codes the product data supplies come from the REG_SZ value
// BrandCodes of the setup key, seven codes separated by commas in the order of the
// masks. Without that value these placeholders stand in for them.
inline constexpr std::array<const char*, 7> kPlaceholderBrandCodes = {"A", "B", "C", "D",
                                                                      "E", "F", "G"};

// The brand table for the text of BrandCodes: seven ASCII letters separated by
// commas, blanks around them allowed, no letter twice (ignoring case); nullopt for
// any other text.
std::optional<std::vector<BrandRow>> BrandTableOf(std::string_view codes);

// Registry readings kept for the life of the process once they succeeded, shared by
// every CInstallHelper. An empty text or an empty optional means "read again".
class InstallationSettingsMemory {
 public:
  static InstallationSettingsMemory& Get();
  // Forgets every reading (tests start each case from a fresh process state).
  static void Reset();

  std::string configuration;  // one byte per character, as stored
  std::string productDir;
  std::string computerName;
  std::string sqlcmdPath;
  std::string dtexecPath;
  std::string configFilePath;  // config.xml as the chain decision reaches it
  std::vector<BrandRow> brandTable;
  std::optional<bool> serverInstalled;
  std::optional<bool> apos2Enabled;
};

}  // namespace tavo
