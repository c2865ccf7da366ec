#pragma once
// What the setup knows about the installed product: read from the registry store
// through the CInstallHelper operations of installation_settings.cpp, and kept for
// the life of the process once read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_info.h"

namespace tavo {

// Culture names the product knows, in the order the language lists are built.
inline constexpr const std::array<CultureRow, 43>& CultureTable = kProductCultures;

struct BrandRow {
  const char* code;  // compared ignoring case
  uint32_t mask;     // bit of configuration field 4
};

// "_" stands for every brand. The one-letter codes name the brands in the medium's
// cabinet names and in the brand columns of its databases; the product data supplies
// the real letters, these are placeholders in their place.
inline constexpr std::array<BrandRow, 8> BrandTable{{
    {"_", 0x7FFFFFFF},
    {"A", 0x1},
    {"B", 0x2},
    {"C", 0x4},
    {"D", 0x8},
    {"E", 0x10},
    {"F", 0x20},
    {"G", 0x40},
}};

// The brand table's row for `code` (ignoring case); nullptr when it has none.
const BrandRow* FindBrand(std::string_view code);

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
  std::optional<bool> serverInstalled;
  std::optional<bool> apos2Enabled;
};

}  // namespace tavo
