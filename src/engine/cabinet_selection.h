#pragma once
// Which cabinets of a medium fit this installation: their names carry the medium,
// brand and language they belong to, and chain cabinets their place in a chain.
#include <string>
#include <string_view>

namespace tavo {

struct CabNameParts {
  std::string medium;
  std::string brand;
  std::string language;
  std::string chain;  // after the "#": "EHDB0012" of HS2._.DE#EHDB0012.CAB
};

// Why the selection keeps a cabinet of the medium, or passes it over.
enum class CabSelection {
  kNeeded,
  kNoName,
  kMediumNotSelected,     // a medium the installation does not have
  kBrandNotSelected,      // a brand the installation does not have
  kLanguageNotInstalled,  // a language the installation does not have
  kRefusedByControlFile,  // an item of the control file refuses it
  kOtherChainVariant,     // the chain variant ("eh"/"gh") this installation does not use
  kNotNewer,              // installed already at this version or a newer one
};

// Up to three tokens ending at "." or "#"; directory and extension are dropped.
CabNameParts SplitCabName(std::string_view name);

}  // namespace tavo
