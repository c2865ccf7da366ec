/*
 * Decides which chain cabinets of the surveyed medium a run keeps. The database and update
 * cabinets of a version chain are ordered, checked against the versions config.xml records as
 * installed, and those not needed are marked CAB_DISCARD. DecideSortedChainItems gathers one chain
 * row from the survey map, fills missing version ranges from the version file inside each cabinet,
 * sorts with CompareChainItems and hands groups to DecideChainGroups. Per group, DecideUpdates
 * walks the EH and GH updates, DiscardIncompleteVariant drops a variant that does not join onto
 * the installed version, and ChooseDatabaseCabinet keeps at most one database cabinet. Discarded
 * cabinets leave the survey totals, and a summary goes to the log.
 */
#include "engine/version_chain.h"

#include <algorithm>

#include "common/private_temp_file.h"
#include "common/setup_error.h"
#include "common/xml_access.h"
#include "engine/cabinet_extraction.h"
#include "engine/cabinet_map.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
// Dates from version files and config.xml are cut to this many characters before use.
constexpr size_t kMaxDateLength = 32;
constexpr const char* kRule = "------------";
// Layout of the log line for an installed state: name, last version, export date.
constexpr const char* kInstalledFormat = "installed  : %-30s\t      %3d, %s";

// Names are compared ignoring case: states written by this program ("...#EH") and
// by others ("...#eh") are the same entry.
constexpr const char* kChainEntryQuery =
    "/root/cabfiles/cab[translate(@name,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ')"
    "=$name]";

// Suffix appended to a chain base name to find a variant's state, e.g. "HS2._.DE#" becomes
// "HS2._.DE#eh"; other variants add nothing.
const char* VariantSuffix(int variant) {
  return variant == kChainVariantEh ? "eh" : variant == kChainVariantGh ? "gh" : "";
}

// Past the end it answers 0, which acts as a terminator, so a shorter string compares below a
// longer one sharing its start.
int Lower(std::string_view text, size_t i) {
  return i < text.size() ? static_cast<unsigned char>(AsciiLower(text[i])) : 0;
}

// Case-blind comparison of the first length characters; a key shorter than length never matches.
bool SamePrefix(std::string_view key, std::string_view entry, size_t length) {
  return key.size() >= length && EqualsNoCase(key.substr(0, length), entry.substr(0, length));
}

void Discard(CabFileInfo* info) { info->flags |= CAB_DISCARD; }

// The four values a version file must give.
struct VersionValues {
  int32_t startVersion = 0, endVersion = 0;
  std::string startDate, endDate;
  // Bits 1, 2, 4 and 8 stand for start version, end version, start date and end date; a complete
  // file gives 0xF.
  int found = 0;  // one bit per name met
};

// Later vars with the same name overwrite earlier ones; unknown names are ignored.
void ReadVersionVars(const pugi::xpath_node_set& vars, VersionValues& values) {
  for (const pugi::xpath_node& selected : vars) {
    const std::string name = GetAttributeValue(selected.node(), "name");
    const std::string value = GetAttributeValue(selected.node(), "value");
    if (name == "extractstartversion") {
      values.startVersion = LeadingInt(value);
      values.found |= 1;
    } else if (name == "extractendversion") {
      values.endVersion = LeadingInt(value);
      values.found |= 2;
    } else if (name == "extractstartdatum") {
      values.startDate = value.substr(0, kMaxDateLength);
      values.found |= 4;
    } else if (name == "extractenddatum") {
      values.endDate = value.substr(0, kMaxDateLength);
      values.found |= 8;
    }
  }
}

}  // namespace

// Looks up the state config.xml records for name plus the variant's suffix, compared in upper
// case. Not found counts as ok with the entry's default values. An empty name, a null document, a
// match that is not an element or a failing query do not set ok.
ChainConfigEntry ReadChainConfigEntry(XmlDocument* document, const std::string& name, int variant) {
  ChainConfigEntry entry;
  if (name.empty() || document == nullptr) return entry;
  try {
    const pugi::xpath_node_set found = document->SelectNodes(
        kChainEntryQuery, {{"name", AsciiUpper(name + VariantSuffix(variant))}});
    if (found.empty()) {
      entry.ok = true;
      return entry;
    }
    const pugi::xml_node cab = found.first().node();
    if (cab.type() != pugi::node_element) return entry;
    const std::string last = GetAttributeValue(cab, "lastversion");
    // An absent lastversion reads as 0, which DecideChainGroups treats as nothing installed.
    entry.lastVersion = last.empty() ? 0 : XmlValueToInteger(last);
    entry.exportDate = GetAttributeValue(cab, "exportdate");
    entry.ok = true;
  } catch (const std::exception&) {
    entry = ChainConfigEntry();
  }
  return entry;
}

// Builds the CRLF log block between two rules: each discarded cabinet with its range, then each
// kept chain cabinet, then the counts and the survey's totals.
std::string FormatChainSummary(const std::vector<CabFileInfo*>& list, int32_t filesToInstall,
                               int64_t requiredBytes) {
  std::string text = std::string(kRule) + "\r\n";
  int discarded = 0;
  int kept = 0;
  for (const CabFileInfo* info : list) {
    if ((info->flags & CAB_DISCARD) == 0) continue;
    ++discarded;
    text += FormatPrintf("discarding : %-30s\t%3d - %3d, %s\r\n", info->name.c_str(),
                         info->startVersion, info->endVersion, info->endDate.c_str());
  }
  text += FormatPrintf(" %11d files discarded\r\n", discarded);
  for (const CabFileInfo* info : list) {
    if ((info->flags & CAB_DISCARD) != 0 || (info->flags & CAB_CHAIN) == 0) continue;
    ++kept;
    text += FormatPrintf("need       : %-30s\t%3d - %3d, %s\r\n", info->name.c_str(),
                         info->startVersion, info->endVersion, info->endDate.c_str());
  }
  text += FormatPrintf(
      " %11d files not discarded\r\n %11d files to install\r\n %11lld byte required space\r\n",
      kept, filesToInstall, static_cast<long long>(requiredBytes));
  return text + kRule + "\r\n";
}

// Compares case-blind up to the first '#' of either key; keys that agree up to a '#' stop there
// together and compare equal, so "HS2._.DE#EH" and "hs2._.de#GH" give 0.
int CompareChainPrefix(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && Lower(a, i) == Lower(b, i) && a[i] != '#' &&
         (i >= b.size() || b[i] != '#')) {
    ++i;
  }
  return Lower(a, i) - Lower(b, i);
}

// Keys without '#' compare case-blind character by character. After a shared part up to '#', EH or
// GH keys compare by the number after their letters: "X#EH0012.CAB" against "X#EH0013.CAB" reaches
// "0012.CAB" and "0013.CAB" and answers -1, as 12 < 13. Anything else compares the rests
// case-blind.
int CompareCabKeys(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && a[i] != '#' && Lower(a, i) == Lower(b, i)) ++i;
  if (Lower(a, i) != Lower(b, i)) return Lower(a, i) - Lower(b, i);
  if (i >= a.size()) return 0;
  // Both at "#": update keys compare by the version number after their letters.
  std::string_view ra = a.substr(i + 1);
  std::string_view rb = b.substr(i + 1);
  const auto variant = [](std::string_view rest) {
    return StartsWithNoCase(rest, "eh") || StartsWithNoCase(rest, "gh");
  };
  if (!variant(ra) || !variant(rb)) return CompareNoCase(ra, rb);
  // Letters after the two-letter variant are skipped only while both keys share them, so "DB" in
  // one key against a digit in the other stops here.
  size_t j = 2;
  while (j < ra.size() && j < rb.size() && IsAsciiAlpha(ra[j]) && Lower(ra, j) == Lower(rb, j)) {
    ++j;
  }
  ra = ra.substr(j);
  rb = rb.substr(j);
  if (!ra.empty() && !rb.empty()) {
    // When the numbers tie, the digits are dropped and the rest, such as the extension, decides.
    const int64_t difference = LeadingNumber(ra) - LeadingNumber(rb);
    if (difference != 0) return difference < 0 ? -1 : 1;
    while (!ra.empty() && IsAsciiDigit(ra.front())) ra.remove_prefix(1);
    while (!rb.empty() && IsAsciiDigit(rb.front())) rb.remove_prefix(1);
  }
  return CompareNoCase(ra, rb);
}

// Chain prefixes sort in descending order, and cabinets outside the chain come before chain ones
// and compare by key. Chain cabinets put complete sets first, then database cabinets, then EH
// before GH. Within a kind, the higher end version comes first, then the wider range, the later
// end date, the lower start version and the later start date, with the key last.
int CompareChainItems(const CabFileInfo& p, const CabFileInfo& q) {
  const auto sign = [](long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  const auto firstWith = [&](uint16_t flag, bool withFirst) {
    const bool hp = (p.flags & flag) != 0;
    const bool hq = (q.flags & flag) != 0;
    if (hp == hq) return 0;
    return hp == withFirst ? -1 : 1;
  };
  if (int c = -CompareChainPrefix(p.key, q.key)) return c;
  const bool pChain = (p.flags & CAB_CHAIN) != 0;
  if (int c = firstWith(CAB_CHAIN, false)) return c;
  if (!pChain) return CompareCabKeys(p.key, q.key);
  if (int c = firstWith(CAB_FULLSET, true)) return c;
  if (int c = firstWith(CAB_DATABASE, true)) return c;
  if (int c = firstWith(CAB_GH, false)) return c;
  if (p.endVersion != q.endVersion) return p.endVersion > q.endVersion ? -1 : 1;
  // Spans are taken in 64 bits, so the difference of two 32-bit versions cannot overflow.
  const int64_t spanP = int64_t{p.endVersion} - p.startVersion;
  const int64_t spanQ = int64_t{q.endVersion} - q.startVersion;
  if (spanP != spanQ) return spanP > spanQ ? -1 : 1;
  if (int c = -sign(CompareNumberRuns(p.endDate, q.endDate))) return c;
  if (p.startVersion != q.startVersion) return p.startVersion < q.startVersion ? -1 : 1;
  if (int c = -sign(CompareNumberRuns(p.startDate, q.startDate))) return c;
  return CompareCabKeys(p.key, q.key);
}

// Gives the name of the version file a chain cabinet carries: its name up to the letters after
// '#', with ".xml" added, the part before the first '.' replaced by the chain's first name, all in
// upper case. With "ABC" as chain name, "HS2._.DE#EHDB0012.CAB" gives "ABC._.DE#EHDB.XML". A name
// without '#', or with fewer than four characters after the letters, gives an empty string.
std::string VersionFileName(const std::string& cabName, const std::string& chainFirstName) {
  const size_t hash = cabName.find('#');
  if (hash == std::string::npos) return {};
  size_t letters = hash + 1;
  while (letters < cabName.size() && IsAsciiAlpha(cabName[letters])) ++letters;
  if (cabName.size() - letters < 4) return {};
  const std::string name = cabName.substr(0, letters) + ".xml";
  return AsciiUpper(chainFirstName + name.substr(std::min(name.find('.'), name.size())));
}

// Cabinets not in the chain, with a chain index outside kChainTable or without a version file name
// answer false without CAB_ERROR; a read that fails by text or by exception is logged and sets
// CAB_ERROR.
bool CInstallHelper::FillSortedChainInfosFromVersionXml(CabFileInfo& info) {
  if ((info.flags & CAB_CHAIN) == 0 || info.chainIndex < 0 ||
      static_cast<size_t>(info.chainIndex) >= kChainTable.size()) {
    return false;
  }
  const std::string chainName = kChainTable[info.chainIndex].first;
  const std::string fileName = VersionFileName(info.name, chainName);
  if (fileName.empty()) return false;

  std::string failure;
  try {
    failure = ReadVersionFile(info, chainName, fileName);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure.empty()) return true;
  log_.WriteLog(
      "ERROR in FillSortedChainInfosFromVersionXml of [" + info.name + "] >>" + failure + "<<",
      kLine);
  info.flags |= CAB_ERROR;
  return false;
}

// Answers the failure text, empty on success.
std::string CInstallHelper::ReadVersionFile(CabFileInfo& info, const std::string& chainName,
                                            const std::string& fileName) {
  FileSystem& fs = platform().fs;
  // A private directory: a predictable name in a shared one could be a planted link.
  const PrivateTempDir directory(fs, platform().env, "tavo-version-", platform().lock.Tag());
  if (directory.path().empty()) return "version not extracted";
  // Holds the target path in the private directory, the file's path inside the cabinet and one
  // file still pending; pending left nonzero after the walk means the cabinet held no such file.
  VersionFileContext context{JoinPath(directory.path(), fileName),
                             "version\\" + chainName + "\\" + fileName, 1};
  // Not found anywhere, it fails to open where the medium is.
  const std::string disc = FindCabinetForSurvey(info);
  // The cabinet is looked for on the disc the survey finds it on, otherwise in the medium's
  // directory.
  const std::string cabinet =
      NormalizePath((disc.empty() ? run_.SourceDir() : disc) + kPathSeparator + info.name);
  const bool iterated =
      platform().cabinets.Iterate(cabinet, [&](const CabinetEntry& entry, std::string& target) {
        return VersionFileCallback(context, entry, target);
      });
  // Each failure has its own text, which the caller logs.
  if (!iterated) return "wrong cabfile";
  if (context.pending != 0) return "no version file in cab";
  if (!fs.FileExists(context.targetPath)) return "version not extracted";

  XmlDocument document(fs);
  if (!document.Load(context.targetPath)) return "version not loadable";
  pugi::xpath_node_set vars;
  try {
    vars = document.SelectNodes("/root/var");
  } catch (const XmlError&) {
    return "version, no valid nodes";
  }
  VersionValues values;
  ReadVersionVars(vars, values);
  // All four vars must be present, and only then are the cabinet's fields overwritten, so a
  // partial file changes nothing.
  if (values.found != 0xF) return "version, missing vars";
  info.startVersion = values.startVersion;
  info.endVersion = values.endVersion;
  info.startDate = values.startDate;
  info.endDate = values.endDate;
  return {};
}

// Decides one chain row, 0 or 1, and answers 0 on success or -1 for another row. It answers -3
// when the map holds no chain cabinet of that row, and -4 when the group decisions threw, in which
// case every cabinet of the row is discarded.
int CInstallHelper::DecideSortedChainItems(int row) {
  if (row < 0 || row > 1) return -1;
  std::vector<CabFileInfo*> list;
  for (auto& [disk, info] : survey_.Map()) {
    if ((info.flags & CAB_CHAIN) != 0 && info.chainIndex == row) list.push_back(&info);
  }
  for (CabFileInfo* info : list) {
    // The version file is read only when the map gave no range, that is, when the end version is
    // below 1.
    if (info->endVersion < 1 && !FillSortedChainInfosFromVersionXml(*info)) {
      info->flags |= CAB_ERROR;
    }
    // Equal ends mark a single-version cabinet; at version 0 or 1 such a range counts as faulty.
    if (info->endVersion == info->startVersion) {
      if (info->endVersion < 2) info->flags |= CAB_ERROR;
      if (info->startVersion > 0) info->flags |= CAB_SINGLE;
    }
    if (info->endVersion < 1) info->flags |= CAB_ERROR;
    // Complete sets are not faulty here, whatever their range says.
    if ((info->flags & CAB_FULLSET) != 0) info->flags &= ~CAB_ERROR;
  }
  if (list.empty()) return -3;

  // Stable, so items that compare equal keep the map's order.
  std::stable_sort(list.begin(), list.end(), [](const CabFileInfo* p, const CabFileInfo* q) {
    return CompareChainItems(*p, *q) < 0;
  });
  // Faulty cabinets are discarded before the groups are decided, so DecideUpdates and
  // ChooseDatabaseCabinet pass them over.
  for (CabFileInfo* info : list) {
    if ((info->flags & CAB_ERROR) != 0) Discard(info);
  }

  int result = 0;
  try {
    log_.WriteLog(kRule, kLine);
    DecideChainGroups(list);
  } catch (const std::exception& error) {
    log_.WriteLog(std::string("ERROR in DecideSortedChainItems >>") + error.what() + "<<", kLine);
    for (CabFileInfo* info : list) Discard(info);
    result = -4;
  }

  // Every cabinet of the row that ends discarded or faulty, whichever step marked it, leaves the
  // survey's file, byte and space totals, so the summary below shows what remains.
  for (CabFileInfo* info : list) {
    if ((info->flags & (CAB_DISCARD | CAB_ERROR)) == 0) continue;
    survey_.AddTotals(-info->fileCount, -info->fileBytes, -info->requiredBytes);
    Discard(info);
  }
  survey_.AddChainSummary(
      FormatChainSummary(list, survey_.FilesToInstall(), survey_.RequiredBytes()));
  log_.WriteLog(survey_.ChainSummaries().back(), kLine);
  // Faulty cabinets are logged with their other flags, showing what kind of cabinet failed.
  for (const CabFileInfo* info : list) {
    if ((info->flags & CAB_ERROR) == 0) continue;
    log_.WriteLog(FormatPrintf("found error for %-30s attr(%d)", info->name.c_str(),
                               info->flags & ~(CAB_ERROR | CAB_DISCARD)),
                  kLine);
  }
  return result;
}

// Walks the sorted list in groups of cabinets sharing the chain prefix before '#'. It throws when
// config.xml cannot be loaded, which DecideSortedChainItems answers by discarding the row.
void CInstallHelper::DecideChainGroups(std::vector<CabFileInfo*>& list) {
  XmlDocument config(platform().fs);
  if (!config.Load(GetConfigFilePath())) throw SetupError("toc file must exist");

  size_t c = 0;
  while (c < list.size()) {
    CabFileInfo& head = *list[c];
    std::string entry = head.key;
    size_t at = std::string::npos;
    // A complete set is looked up under its key up to the last '#' (or '.') followed by "#ehdb",
    // the database entry of its chain.
    if ((head.flags & CAB_FULLSET) != 0) {
      at = entry.rfind('#');
      if (at == std::string::npos) at = entry.rfind('.');
      if (at != std::string::npos) entry = entry.substr(0, at) + "#ehdb";
    } else {
      at = entry.find('#');
    }
    // A key with no '#' belongs to no group and is left as it is.
    if (at == std::string::npos) {
      ++c;
      continue;
    }
    const size_t prefixLength = at;
    const std::string_view afterHash = std::string_view(entry).substr(at + 1);
    // Database keys have "db" as the third and fourth characters after '#'.
    // "HS2._.DE#EHDB0012.CAB" gives the entry "HS2._.DE#EHDB", while the update key
    // "HS2._.DE#EH0013.CAB" gives "HS2._.DE#".
    const bool database = afterHash.size() >= 4 && EqualsNoCase(afterHash.substr(2, 2), "db");
    entry = entry.substr(0, at + 1 + (database ? 4 : 0));

    // The sort keeps equal prefixes together, so the group is [c, b); its leading CAB_DATABASE
    // items form [c, d) and the rest, the updates, form [d, b).
    size_t b = c + 1;
    while (b < list.size() && SamePrefix(list[b]->key, entry, prefixLength)) ++b;
    size_t d = c;
    while (d < b && (list[d]->flags & CAB_DATABASE) != 0) ++d;

    const ChainConfigEntry installed = ReadChainConfigEntry(&config, entry, kChainVariantNone);
    // An unreadable state faults only the head, and the next item starts a group of its own.
    if (!installed.ok) {
      head.flags |= CAB_ERROR | CAB_DISCARD;
      ++c;
      continue;
    }
    std::string text = FormatPrintf(kInstalledFormat, entry.c_str(), installed.lastVersion,
                                    installed.exportDate.c_str());
    const std::string base = entry.substr(0, at + 1);

    if (installed.lastVersion != 0) {
      // A data set is installed already: complete sets would set it back.
      for (size_t i = 0; i < b; ++i) {
        // The scan starts at the list's beginning rather than at c, so complete sets of this
        // prefix sorted ahead of the head are caught too; they lose CAB_FULLSET and are discarded.
        if ((list[i]->flags & CAB_FULLSET) != 0 && SamePrefix(list[i]->key, entry, prefixLength)) {
          list[i]->flags = (list[i]->flags & ~CAB_FULLSET) | CAB_DISCARD;
        }
      }
    } else if ((head.flags & CAB_FULLSET) != 0) {
      // Nothing is installed yet, so the complete set heading the group is kept, and the next item
      // starts its own group.
      ++c;
      continue;
    }

    int32_t baseVersion = 0;
    std::string baseDate;
    // Only a database head gives a base version for the database choice; a group of updates alone
    // keeps base 0.
    if ((head.flags & CAB_DATABASE) != 0) {
      baseVersion = installed.lastVersion;
      baseDate = installed.exportDate.substr(0, kMaxDateLength);
    } else {
      text += "\twarning no DATABASE";
    }
    log_.WriteLog(text, kLine);

    ChainState eh;
    ChainState gh;
    // Without GH mode, the GH variant is marked complete so it is not decided, and it then takes a
    // copy of the EH state. An incomplete EH chain therefore discards any GH updates too, and the
    // database choice uses the EH reach.
    if (!survey_.GhMode()) gh.complete = true;
    DecideUpdates(config, base, kChainVariantEh, list, d, b, eh);
    if (!gh.complete) DecideUpdates(config, base, kChainVariantGh, list, d, b, gh);
    if (!survey_.GhMode()) gh = eh;
    DiscardIncompleteVariant(eh, false, list, d, b);
    DiscardIncompleteVariant(gh, true, list, d, b);
    // The chosen database may not pass what both variants reach.
    ChooseDatabaseCabinet(list, c, d, baseVersion, baseDate, std::min(eh.reached, gh.reached));
    c = b;
  }
}

// Walks one variant's updates in [d, b), highest end version first, keeping those that extend the
// chain from the installed version. State gathers the installed version, the lowest kept start,
// the highest version reached, and whether a kept update joins onto the installed one.
void CInstallHelper::DecideUpdates(XmlDocument& config, const std::string& base, int variant,
                                   std::vector<CabFileInfo*>& list, size_t d, size_t b,
                                   ChainState& state) {
  const std::string name = base + VariantSuffix(variant);
  // A state that cannot be read leaves state as the caller made it.
  const ChainConfigEntry installed = ReadChainConfigEntry(&config, base, variant);
  if (installed.ok) {
    state.installed = installed.lastVersion;
    state.installedDate = installed.exportDate;
    state.reached = state.installed;
  }
  log_.WriteLog(
      FormatPrintf(kInstalledFormat, name.c_str(), state.installed, state.installedDate.c_str()),
      kLine);
  const bool gh = variant == kChainVariantGh;
  for (size_t i = d; i < b; ++i) {
    CabFileInfo& update = *list[i];
    const bool isGh = (update.flags & CAB_GH) != 0;
    // EH updates sort before GH ones, so the EH pass stops at the first GH item.
    if (!gh && isGh) break;
    if ((gh && !isGh) || (update.flags & CAB_DISCARD) != 0) continue;
    if (update.endVersion <= state.installed) {
      Discard(&update);  // installed already
      continue;
    }
    // The update is covered when its whole range lies within what kept updates already span.
    if (update.startVersion >= state.lowestStart && update.endVersion <= state.reached) {
      Discard(&update);  // a kept cabinet covers it
      continue;
    }
    // Example: a kept 15-20 above an update ending at 13 leaves version 14 unreachable (13 < 15 -
    // 1), so everything kept above is discarded and the reach restarts from this update.
    if (i > d && update.endVersion < list[i - 1]->startVersion - 1) {
      // A gap: what was kept above it cannot be reached.
      state.reached = 0;
      for (size_t j = i; j-- > d;) {
        if (gh && (list[j]->flags & CAB_GH) == 0) break;
        Discard(list[j]);
      }
    }
    state.lowestStart = std::min(state.lowestStart, update.startVersion);
    state.reached = std::max(state.reached, update.endVersion);
    // An update joins onto the installed version when it starts no later than the next version:
    // with 12 installed, an update 13-15 or 10-14 makes the variant complete.
    if (update.endVersion >= state.installed && update.startVersion <= state.installed + 1) {
      state.complete = true;
    }
  }
}

// A variant none of whose kept updates joins onto the installed version loses all its updates, and
// its reach falls back to the installed version.
void CInstallHelper::DiscardIncompleteVariant(ChainState& state, bool gh,
                                              std::vector<CabFileInfo*>& list, size_t d, size_t b) {
  if (state.complete) return;
  for (size_t i = d; i < b; ++i) {
    if (((list[i]->flags & CAB_GH) != 0) == gh) Discard(list[i]);
  }
  state.reached = state.installed;
}

// Keeps at most one database cabinet of [c, d): the first in sort order (the highest end version)
// that fits the base version, is newer than it and does not pass reached; every other one is
// discarded. Example: base 12 and reach 15 reject 10-16 as beyond the reach and choose 10-14.
void CInstallHelper::ChooseDatabaseCabinet(std::vector<CabFileInfo*>& list, size_t c, size_t d,
                                           int32_t baseVersion, const std::string& baseDate,
                                           int32_t reached) {
  const CabFileInfo* chosen = nullptr;
  for (size_t i = c; i < d && chosen == nullptr; ++i) {
    CabFileInfo& database = *list[i];
    if ((database.flags & CAB_DISCARD) != 0) continue;
    // The cabinet must join the base, starting no later than base + 1 and ending no earlier than
    // base.
    if (database.startVersion > baseVersion + 1 || database.endVersion < baseVersion) {
      Discard(&database);
      continue;
    }
    const bool newer =
        database.endVersion > baseVersion ||
        (database.endVersion == baseVersion && CompareNumberRuns(database.endDate, baseDate) > 0);
    if (database.endVersion <= reached && newer) chosen = &database;
  }
  for (size_t i = c; i < d; ++i) {
    if (list[i] != chosen) Discard(list[i]);
  }
}

}  // namespace tavo
