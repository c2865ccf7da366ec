/*
 * Decides whether a cabinet of the medium fits this installation. SplitCabName cuts the file name
 * into medium, brand, language and chain tokens. SelectCabFile tests these in that order against
 * configuration field 3 through the media table, field 4 through the brand masks, the installed
 * languages and the control file, and returns the first reason to pass the cabinet over. In chain
 * mode it writes chain row, version range and flags into the CabFileInfo; named versions are taken
 * at once, other cabinets only when newer than the version recorded in config.xml.
 */
#include "engine/cabinet_selection.h"

#include <array>
#include <cstdint>

#include "common/installation_settings.h"
#include "common/user_interface.h"
#include "control/control_xml.h"
#include "engine/cabinet_map.h"
#include "engine/install_helper.h"
#include "engine/installed_config.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

struct MediumRow {
  const char* code;  // compared ignoring case
  uint32_t mask;     // bits of configuration field 3
  bool alternative;  // also wanted when the second point-of-sale system is on
};

// A row matches when its mask shares a bit with field 3; e.g. a field of "12" (0xC) selects hst,
// rl and, through its 0x8 bit, wi, while rows with 0x7FFFFFFF take any nonzero field.
constexpr std::array<MediumRow, 26> kMediaTable{{
    {"ALL", 0x7FFFFFFF, false}, {"elfi", 0x7FFFFFFF, false}, {"kds", 0x7FFFFFFF, false},
    {"wi", 0x80408, false},     {"apos", 0x7FFFFFFF, false}, {"snk", 0x2, false},
    {"hst", 0x4, false},        {"rl", 0x8, false},          {"slp", 0x10, false},
    {"www", 0x20, false},       {"au", 0x40, false},         {"ti", 0x80, false},
    {"obd", 0x100, false},      {"wt", 0x200, false},        {"igg", 0x400, false},
    {"saz", 0x800, true},       {"hs2", 0x1000, false},      {"tpl", 0x1000, false},
    {"ki", 0x2000, false},      {"redpass", 0x4000, false},  {"pass", 0x8000, false},
    {"fish", 0x10000, false},   {"help", 0x20000, false},    {"disk", 0x40000, false},
    {"ki2", 0x80000, false},    {"ba", 0x100000, false},
}};

constexpr uint32_t kMaskBits = 0x7FFFFFFF;  // bits 0 to 30
// Before this data version every brand counts as selected.
constexpr int32_t kFirstVersionWithBrands = 26;

const MediumRow* FindMedium(std::string_view code) {
  for (const MediumRow& row : kMediaTable) {
    if (EqualsNoCase(row.code, code)) return &row;
  }
  return nullptr;
}

// The chain table row a medium belongs to, -1 for none.
int ChainRowOf(std::string_view medium) {
  for (size_t i = 0; i < kChainTable.size(); ++i) {
    if (EqualsNoCase(medium, kChainTable[i].first) || EqualsNoCase(medium, kChainTable[i].second)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// How many letters of the chain part name the variant before its version number:
// positive for a named version, 0 for a cabinet outside any chain, negative for a
// variant this installation does not use.
int VariantLength(std::string_view chain, bool ghMode, uint16_t& flags) {
  // Each DB prefix is tested before the two-letter one it begins with; the flags are set even for
  // a variant that is then refused.
  if (StartsWithNoCase(chain, "EHDB")) {
    flags |= CAB_DATABASE;
    return ghMode ? -1 : 4;
  }
  if (StartsWithNoCase(chain, "GHDB")) {
    flags |= CAB_DATABASE | CAB_GH;
    return ghMode ? 4 : -1;
  }
  if (StartsWithNoCase(chain, "GH")) {
    flags |= CAB_GH;
    return ghMode ? 2 : -1;
  }
  if (StartsWithNoCase(chain, "EH")) return 2;
  return 0;
}

}  // namespace

CabNameParts SplitCabName(std::string_view name) {
  const std::string fileName = FileNameOf(name);
  // The extension is cut at the last dot; a name without one is kept whole.
  std::string_view rest = std::string_view(fileName).substr(0, fileName.rfind('.'));
  CabNameParts parts;
  std::string* tokens[] = {&parts.medium, &parts.brand, &parts.language};
  // A "#" ends the tokens; e.g. HS2._.DE#EHDB0012.CAB gives medium HS2, brand _, language DE and
  // chain EHDB0012. A "#" after the third token is not looked at, so such a name has no chain.
  for (std::string* token : tokens) {
    const size_t end = rest.find_first_of(".#");
    *token = std::string(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    if (rest[end] == '#') {
      parts.chain = std::string(rest.substr(end + 1));
      break;
    }
    rest = rest.substr(end + 1);
  }
  return parts;
}

bool CInstallHelper::IsMediumSelected(const std::string& token) {
  if (token.empty()) return true;
  // Only the code before the first "-" is looked up; an unknown code is not selected.
  const MediumRow* row = FindMedium(std::string_view(token).substr(0, token.find('-')));
  if (row == nullptr) return false;
  const auto media = static_cast<uint32_t>(LeadingInt(settings_.GetConfigurationField(3)));
  if ((row->mask & media & kMaskBits) != 0) return true;
  return row->alternative && settings_.IsApos2Enabled();
}

bool CInstallHelper::IsBrandSelected(const std::string& token) {
  if (token.empty() || run_.DataVersion() < kFirstVersionWithBrands) return true;
  const std::optional<uint32_t> mask = settings_.GetBrandMask(token);
  if (!mask) return false;
  const auto brands = static_cast<uint32_t>(LeadingInt(settings_.GetConfigurationField(4)));
  return (*mask & brands & kMaskBits) != 0;
}

bool CInstallHelper::IsCabFileNeeded(CabFileInfo& info) {
  return SelectCabFile(info) == CabSelection::kNeeded;
}

CabSelection CInstallHelper::SelectCabFile(CabFileInfo& info) {
  if (info.name.empty()) return CabSelection::kNoName;
  const CabNameParts parts = SplitCabName(info.name);
  if (!IsMediumSelected(parts.medium)) return CabSelection::kMediumNotSelected;
  if (!IsBrandSelected(parts.brand)) return CabSelection::kBrandNotSelected;
  // The survey's list, when set, spares reading the installed languages for each cabinet.
  if (!parts.language.empty() &&
      !(survey_.Languages()
            ? InstallationSettings::IsLanguageAmong(parts.language, *survey_.Languages())
            : settings_.IsLanguageInstalled(parts.language))) {
    return CabSelection::kLanguageNotInstalled;
  }
  if (control_.Xml() != nullptr && !control_.Xml()->IsValidControlItem(info.name)) {
    return CabSelection::kRefusedByControlFile;
  }

  const int row = survey_.ChainMode() ? ChainRowOf(parts.medium) : -1;
  if (row >= 0) {
    if (parts.chain.empty()) {
      // Without a "#" part the cabinet is the full set at version 0; it still goes through the
      // config.xml check below.
      info.startVersion = info.endVersion = 0;
      info.chainIndex = static_cast<int16_t>(row);
      info.flags |= CAB_CHAIN | CAB_DATABASE | CAB_FULLSET;
    } else {
      const int skip = VariantLength(parts.chain, survey_.GhMode(), info.flags);
      if (skip < 0) {
        // Cleared so the flags VariantLength set do not stay on a refused cabinet.
        info.flags = 0;
        return CabSelection::kOtherChainVariant;
      }
      if (skip > 0) {
        // Named versions need no look at config.xml: the chain decision takes them.
        const int32_t n = LeadingInt(std::string_view(parts.chain).substr(skip));
        info.startVersion = info.endVersion = n;
        info.chainIndex = static_cast<int16_t>(row);
        info.flags |= CAB_CHAIN;
        if (n >= 1) info.flags |= CAB_NAMED_VERSION;
        return CabSelection::kNeeded;
      }
    }
  }
  // Chain parts with other letters, and all non-chain cabinets, are needed only when newer than
  // the installed record.
  return IsNewerThanInstalled(info) ? CabSelection::kNeeded : CabSelection::kNotNewer;
}

bool CInstallHelper::IsNewerThanInstalled(CabFileInfo& info) {
  int step = 0;
  try {
    step = 20;
    const std::string path = InstalledConfigPath(settings_.GetProductDir());
    if (!platform().fs.FileExists(path)) return true;
    step = 30;
    XmlDocument document(platform().fs);
    step = 40;
    document.Load(path);  // a file that does not load reads as an empty one
    step = 50;
    const pugi::xml_node entry = FindConfigEntry(document.Root(), info.key);
    step = 60;
    const pugi::xml_attribute version = entry.attribute("version");
    // A cabinet with no entry, or an entry without a version, is new.
    if (!version) return true;
    const std::string installed = version.value();
    // Versions compare as text, which orders dates written as DateText writes them by time; an
    // empty installed version makes the cabinet not newer.
    if (!installed.empty() && info.version > installed) return true;
  } catch (const XmlError& error) {
    log_.ShowMessage("error(" + std::to_string(step) +
                         ") in 'CInstallHelper::IsCabFileNeeded'\r\n" + error.what(),
                     mb::kIconWarning);
    // On an error the cabinet is taken as needed, so a failure does not skip it.
    return true;
  } catch (const std::exception&) {
    log_.ShowMessage("error(" + std::to_string(step) + ") in 'CInstallHelper::IsCabFileNeeded'\r\n",
                     mb::kIconWarning);
    return true;
  }
  // A cabinet that is not newer loses the flags set for it above.
  info.flags = 0;
  return false;
}

}  // namespace tavo
