#pragma once
// What the setup knows about the installed product: read from the registry store
// through the CInstallHelper operations of installation_settings.cpp, and kept for
// the life of the process once read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

struct CultureRow {
  const char* name;
  uint32_t lcid;  // Windows locale identifier
};

// Culture names the product knows, in the order the language lists are built.
// clang-format off
inline constexpr std::array<CultureRow, 43> CultureTable{{
    {"be-BY", 1059},      {"bg-BG", 1026},      {"cs-CZ", 1029}, {"da-DK", 1030},
    {"de-DE", 1031},      {"el-GR", 1032},      {"en-GB", 2057}, {"en-US", 1033},
    {"es-ES", 1034},      {"et-EE", 1061},      {"fi-FI", 1035}, {"fr-CA", 3084},
    {"fr-FR", 1036},      {"hr-HR", 1050},      {"hu-HU", 1038}, {"id-ID", 1057},
    {"it-IT", 1040},      {"ja-JP", 1041},      {"lt-LT", 1063}, {"lv-LV", 1062},
    {"mk-MK", 1071},      {"nb-NO", 1044},      {"nl-BE", 2067}, {"nl-NL", 1043},
    {"pl-PL", 1045},      {"pt-BR", 1046},      {"pt-PT", 2070}, {"ro-RO", 1048},
    {"ru-RU", 1049},      {"sk-SK", 1051},      {"sl-SI", 1060}, {"sr-SP-Cyrl", 3098},
    {"sr-SP-Latn", 2074}, {"sr-SP", 2074},      {"sv-SE", 1053}, {"tr-TR", 1055},
    {"uk-UA", 1058},      {"zh-CN", 2052},      {"zh-TW", 1028}, {"zh-SG", 4100},
    {"ko-KR", 1042},      {"ms-MY", 1086},      {"th-TH", 1054},
}};
// clang-format on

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

// The number a text starts with, the way C's atol reads it: blanks, an optional
// sign and digits; 0 when there are no digits.
int64_t LeadingNumber(std::string_view text);

}  // namespace tavo
