#pragma once
// Version chains: database cabinets holding a data set at one version and update
// cabinets bringing it from one version to another, in an "eh" and a "gh" variant.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cab_file_info.h"

namespace tavo {

class XmlDocument;

// Variants of a chain state entry in config.xml.
inline constexpr int kChainVariantNone = 0;
inline constexpr int kChainVariantEh = 1;
inline constexpr int kChainVariantGh = 2;

// The installed state of one variant of a chain group while its update cabinets
// are weighed.
struct ChainState {
  int32_t installed = 0;
  std::string installedDate;
  int32_t lowestStart = 999999;
  int32_t reached = 0;
  bool complete = false;  // the kept updates connect to the installed version
};

struct ChainConfigEntry {
  bool ok = false;
  int32_t lastVersion = 0;
  std::string exportDate;
};

// The state recorded under `name` + the variant's suffix; ok with version 0 when
// nothing is recorded yet, not ok when the entry cannot be read.
ChainConfigEntry ReadChainConfigEntry(XmlDocument* document, const std::string& name, int variant);

// The log's picture of a decided chain.
std::string FormatChainSummary(const std::vector<CabFileInfo*>& list, int32_t filesToInstall,
                               int64_t requiredBytes);

// Sort orders, negative / 0 / positive.
int CompareChainItems(const CabFileInfo& p, const CabFileInfo& q);
int CompareChainPrefix(std::string_view a, std::string_view b);
int CompareCabKeys(std::string_view a, std::string_view b);

// The name of the version file of a chain cabinet without a version in its name
// ("TPL._.DE#GH.CAB" -> "HS2._.DE#GH.XML"); empty when the name cannot have one.
std::string VersionFileName(const std::string& cabName, const std::string& chainFirstName);

}  // namespace tavo
