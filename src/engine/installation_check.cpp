/*
 * Checks an installed product against a data medium. Under a survey run as for a plan, it reads
 * config.xml and pairs each recorded cabinet with a surveyed cabinet of the medium, in the run's
 * order. It then settles which chain parts account for each chain's recorded version. The
 * checkable cabinets are read from last to first, and each non-empty entry is compared with the
 * product tree: byte by byte, or for databases by presence or not at all. A file that a later
 * cabinet also writes counts as replaced instead of compared, and CabinetsToRepair picks what to
 * reinstall from the result.
 */
#include "engine/installation_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "common/xml_access.h"
#include "control/control_xml.h"
#include "engine/cabinet_extraction.h"
#include "engine/install_helper.h"
#include "engine/installed_config.h"
#include "engine/run_plan.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

// Data versions from this one on import their databases into the SQL Server and
// remove the files.
constexpr const char* kFirstServerDataVersion = "50";

std::string Slashed(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Keys ignore case and separator style: "Data\\Main.MDB" and "data/main.mdb" both give
// "data/main.mdb".
std::string TargetKey(std::string_view name) { return AsciiLower(Slashed(name)); }

// One installed file against the bytes of its cabinet entry as they arrive.
class FileComparison {
 public:
  explicit FileComparison(std::unique_ptr<OpenFile> file) : file_(std::move(file)) {}

  // Reads as many bytes from the installed file as the chunk holds, looping over short reads; end
  // of file or an error before that makes the file unequal, and later chunks are then dropped
  // unread. Example: a 4096-byte chunk with 1000 bytes left in the file gives got 1000, so
  // unequal.
  void Take(const uint8_t* data, size_t size) {
    if (!equal_) return;
    buffer_.resize(size);
    size_t got = 0;
    while (got < size) {
      const int64_t n = file_->Read(buffer_.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    equal_ = got == size && std::memcmp(buffer_.data(), data, size) == 0;
  }

  // Equal once the installed file ends where the entry did.
  bool Equal() {
    // One more byte read must answer 0; a file longer than the entry reads one byte and counts as
    // changed.
    char extra = 0;
    return equal_ && file_->Read(&extra, 1) == 0;
  }

 private:
  std::unique_ptr<OpenFile> file_;
  std::vector<char> buffer_;
  bool equal_ = true;
};

// Matched without case, so ".mdb" takes the database check too.
bool IsDatabaseFile(std::string_view name) { return EndsWithNoCase(name, ".MDB"); }

// Chain updates and chain databases; a complete data set is recorded like any
// other cabinet.
bool IsChainPart(const CabFileInfo& info) {
  return (info.flags & CAB_CHAIN) != 0 && (info.flags & CAB_FULLSET) == 0;
}

// What the medium says of its cabinets before any is read.
struct MediumListing {
  // Position of each cabinet within its disc, as the run meets them: the cabinet
  // list's order, or the directory's sorted by name.
  std::map<std::string, size_t> order;
  // The files the cabinet list names for a cabinet (none without a list).
  std::map<std::string, std::set<std::string>> files;
};

MediumListing ReadMediumListing(CInstallHelper& helper) {
  FileSystem& fs = helper.platform().fs;
  MediumListing listing;
  XmlDocument list(fs);
  if (list.Load(JoinPath(helper.Run().SourceDir(), "setup.xml"))) {
    for (const pugi::xpath_node& cab : list.SelectNodes("//cab")) {
      const std::string name = AsciiUpper(GetAttributeValue(cab, "name"));
      listing.order.emplace(name, listing.order.size());
      for (const pugi::xml_node file : cab.node().children("file")) {
        if (LeadingInt(GetAttributeValue(file, "size")) > 0) {
          listing.files[name].insert(TargetKey(GetAttributeValue(file, "name")));
        }
      }
    }
    return listing;
  }
  std::vector<DirEntry> found = fs.FindFiles(helper.Run().SourceDir(), "*.cab");
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : found) {
    listing.order.emplace(AsciiUpper(entry.name), listing.order.size());
  }
  return listing;
}

// Every cabinet of the medium the survey kept or found installed already, in the
// run's order: by disc, then as the medium lists them.
std::vector<CabFileInfo> SurveyedCabinets(CInstallHelper& helper,
                                          const std::map<std::string, size_t>& order) {
  std::vector<CabFileInfo> cabinets;
  // Cabinets passed over as not newer than the installed ones are checked too; those passed over
  // for other reasons are not.
  for (const auto& [disk, info] : helper.Survey().Map()) cabinets.push_back(info);
  for (const auto& [info, selection] : helper.Survey().PassedOverCabinets()) {
    if (selection == CabSelection::kNotNewer) cabinets.push_back(info);
  }
  // A cabinet the order lacks sorts after every listed one of its disc: with order {A:0, B:1}, a C
  // gets position 2. The stable sort keeps equal positions in the order the map gave them.
  const auto position = [&](const CabFileInfo& info) {
    const auto found = order.find(info.name);
    return found == order.end() ? order.size() : found->second;
  };
  std::stable_sort(cabinets.begin(), cabinets.end(),
                   [&](const CabFileInfo& a, const CabFileInfo& b) {
                     if (a.disk != b.disk) return a.disk < b.disk;
                     return position(a) < position(b);
                   });
  return cabinets;
}

// Such a check is not compared; any targets it gains mark files whose last writer is unknown.
CabinetCheck NotVerifiable(const CabFileInfo& info, std::string record, std::string reason) {
  CabinetCheck check;
  check.info = info;
  check.record = std::move(record);
  check.state = CabinetState::kNotVerifiableHere;
  check.reason = std::move(reason);
  return check;
}

int32_t RecordedVersion(pugi::xml_node entry) {
  return LeadingInt(GetAttributeValue(entry, "lastversion"));
}

// Adds the files the cabinet writes to `check`'s targets; a cabinet that cannot be
// read adds none.
void ListTargets(CInstallHelper& helper, const std::string& cabinetPath, CabinetCheck& check) {
  // Zero-size entries are skipped here, as in the listing and the comparison, so the keys match.
  helper.platform().cabinets.ReadContents(cabinetPath, [&](const CabinetEntry& entry) {
    if (entry.size > 0) check.targets.insert(TargetKey(entry.name));
    return CabinetContentSink();
  });
}

// The recorded cabinets of a surveyed medium in the run's order, each found on its
// disc as the run finds it, without asking; then the records no cabinet answers.
class RecordedCabinets {
 public:
  // listing_ is declared before surveyed_, so its order exists when surveyed_ is built. chains_
  // and chainTaken_ hold pointers into surveyed_, which is not changed after construction.
  RecordedCabinets(CInstallHelper& helper, XmlDocument& config)
      : helper_(helper),
        config_(config),
        listing_(ReadMediumListing(helper)),
        surveyed_(SurveyedCabinets(helper, listing_.order)) {
    for (const CabFileInfo& info : surveyed_) {
      // Every surveyed record counts as answered, whether it has an entry or not, so only entries
      // that no surveyed cabinet names end up without a cabinet.
      answered_.insert(RecordOf(info));
      if (IsChainPart(info)) chains_[RecordOf(info)].push_back(&info);
    }
    // Runs after the loop, once every part of each chain has been grouped.
    DecideChains();
  }

  std::vector<CabinetCheck> Checks() {
    std::vector<CabinetCheck> checks;
    std::string dir = helper_.Run().SourceDir();
    for (const CabFileInfo& info : surveyed_) {
      // A chain part is checked only when DecideChains took it, any other cabinet only when
      // config.xml has an entry under its record. `dir` starts at the source directory, and
      // CheckOf moves it to each disc found.
      if (IsChainPart(info) ? chainTaken_.count(&info) != 0 : Entry(RecordOf(info))) {
        checks.push_back(CheckOf(info, dir));
      }
    }
    AddUnreachedChains(checks);
    for (const pugi::xpath_node& cab : config_.SelectNodes("//cab")) {
      const std::string record = AsciiUpper(GetAttributeValue(cab, "name"));
      if (answered_.count(record) != 0) continue;
      checks.push_back(
          NotVerifiable({}, record, "no cabinet of the medium that this installation takes"));
    }
    return checks;
  }

 private:
  static std::string RecordOf(const CabFileInfo& info) { return AsciiUpper(ConfigEntryName(info)); }
  pugi::xml_node Entry(const std::string& record) const {
    return FindConfigEntry(config_.Root(), record);
  }
  std::string Disc(const std::string& dir, const CabFileInfo& info) const {
    return FindCabinetDisc(helper_.platform().fs, dir, info);
  }

  // A chain counts only when it has an entry. Its floor is the lastversion of its "<record>DB"
  // entry, or 0 without one. Example: lastversion 12 with a DB entry at 9 takes the parts
  // RecordedChainParts walks from 12 down to above 9. A chain left with an empty path is reported
  // by AddUnreachedChains.
  void DecideChains() {
    for (const auto& [record, parts] : chains_) {
      const pugi::xml_node entry = Entry(record);
      if (!entry) continue;
      const pugi::xml_node base = Entry(record + "DB");
      const std::vector<const CabFileInfo*> path =
          RecordedChainParts(parts, RecordedVersion(entry), base ? RecordedVersion(base) : 0);
      chainTaken_.insert(path.begin(), path.end());
      if (!path.empty()) chainsReached_.insert(record);
    }
  }

  // The check of a recorded cabinet; `dir` follows the discs as the run does.
  CabinetCheck CheckOf(const CabFileInfo& info, std::string& dir) const {
    const std::string record = RecordOf(info);
    const std::string version = GetAttributeValue(Entry(record), "version");
    // Chain parts skip this comparison, since their version ranges decided which part was taken. A
    // cabinet of another version cannot be compared, but when it is found its files are listed, so
    // earlier cabinets leave them unchecked; this search does not move `dir`.
    if (!IsChainPart(info) && version != info.version) {
      CabinetCheck other = NotVerifiable(
          info, record,
          "config.xml records version " + version + ", the medium holds version " + info.version);
      const std::string found = Disc(dir, info);
      if (!found.empty()) ListTargets(helper_, JoinPath(found, info.name), other);
      return other;
    }
    const std::string found = Disc(dir, info);
    // A cabinet not found leaves `dir` where it was.
    if (found.empty()) {
      CabinetCheck missing = NotVerifiable(
          info, record, "not found on the medium (disc " + std::to_string(info.disk) + ")");
      // What it wrote last is known only as far as the cabinet list tells.
      if (const auto files = listing_.files.find(info.name); files != listing_.files.end()) {
        missing.targets = files->second;
      }
      return missing;
    }
    // The next cabinet's search starts from this disc, as the run's does.
    dir = found;
    CabinetCheck check;
    check.info = info;
    check.record = record;
    check.path = NormalizePath(found + kPathSeparator + info.name);
    return check;
  }

  // Every part of such a chain found on the medium, searched from the source directory, adds its
  // files to the targets, so those files go unchecked in the other cabinets.
  void AddUnreachedChains(std::vector<CabinetCheck>& checks) const {
    for (const auto& [record, parts] : chains_) {
      const pugi::xml_node entry = Entry(record);
      if (!entry || chainsReached_.count(record) != 0) continue;
      CabinetCheck unreached =
          NotVerifiable({}, record,
                        "no cabinet the medium holds brings the chain to its recorded version " +
                            std::to_string(RecordedVersion(entry)));
      for (const CabFileInfo* part : parts) {
        const std::string found = Disc(helper_.Run().SourceDir(), *part);
        if (!found.empty()) ListTargets(helper_, JoinPath(found, part->name), unreached);
      }
      checks.push_back(std::move(unreached));
    }
  }

  CInstallHelper& helper_;
  XmlDocument& config_;
  const MediumListing listing_;
  const std::vector<CabFileInfo> surveyed_;
  std::map<std::string, std::vector<const CabFileInfo*>> chains_;  // by record
  // Upper-case records of every surveyed cabinet.
  std::set<std::string> answered_;
  std::set<const CabFileInfo*> chainTaken_;
  // Records of the chains whose path is not empty.
  std::set<std::string> chainsReached_;
};

// Compares the recorded cabinets, the last first, so that a file written by several
// is compared with what the last of them holds.
void CompareCabinets(CInstallHelper& helper, ProductTree& tree, std::vector<CabinetCheck>& checks) {
  // The configuration field is compared with "50" as text: "61" gives no database check, "26" only
  // a presence check. Databases of server data are imported and their files removed, so they are
  // not looked for.
  const ContentCheck databases =
      helper.Settings().GetConfigurationField(2) >= kFirstServerDataVersion
          ? ContentCheck::kNone
          : ContentCheck::kPresence;
  // What a recorded cabinet or chain this medium cannot show may have written last
  // is not known: such files are left unchecked.
  std::set<std::string> replaced;
  // Seeded with the targets of every check not verifiable here.
  for (const CabinetCheck& check : checks) {
    if (check.state == CabinetState::kNotVerifiableHere) {
      replaced.insert(check.targets.begin(), check.targets.end());
    }
  }
  // CompareCabinet adds each cabinet's targets to `replaced`, so going backwards makes earlier
  // writers of a file count it as replaced. Example: A, then B, both write "bin/x.dll"; B compares
  // it, and A counts it in filesReplaced.
  for (auto check = checks.rbegin(); check != checks.rend(); ++check) {
    if (check->state != CabinetState::kChecked) continue;
    if (!CompareCabinet(helper.platform().cabinets, tree, check->path, databases, replaced,
                        *check)) {
      // Files named before the read failed stay in the targets and in `replaced`.
      check->state = CabinetState::kUnreadable;
      check->reason = LastError::Text();
    }
  }
}

// Runs inside the survey while the control file is open. config.xml must exist and load before the
// checks are built. When the product tree cannot be opened, the error is set with the checks
// listed but none compared.
void CheckSurveyed(CInstallHelper& helper, InstallationCheck& check) {
  FileSystem& fs = helper.platform().fs;
  check.productDir = helper.Settings().GetProductDir();
  check.dataVersion = helper.Control().Xml()->GetControlVersion();
  const std::string configPath = InstalledConfigPath(check.productDir);
  if (!fs.FileExists(configPath)) {
    check.error = "no cabinet is recorded as installed: " + configPath + " does not exist";
    return;
  }
  XmlDocument config(fs);
  if (!config.Load(configPath)) {
    check.error = "cannot read " + configPath + ": " + config.LastLoadError();
    return;
  }
  check.cabinets = RecordedCabinets(helper, config).Checks();
  const std::unique_ptr<ProductTree> tree = fs.OpenProductTree(check.productDir);
  if (!tree) {
    check.error =
        "cannot open the product directory " + check.productDir + ": " + LastError::Text();
    return;
  }
  CompareCabinets(helper, *tree, check.cabinets);
  // When every check is not verifiable here, the result is an error rather than an intact
  // installation.
  const bool anyChecked = std::any_of(
      check.cabinets.begin(), check.cabinets.end(),
      [](const CabinetCheck& c) { return c.state != CabinetState::kNotVerifiableHere; });
  if (!anyChecked) {
    check.error = "config.xml records no cabinet that this medium holds";
  }
}

}  // namespace

// Walks down from the recorded version. At each step it takes the usable part that ends at
// `reached` and has the lowest start, until `reached` is at or below `floor`, or no part ends
// there. Example: recorded 12, floor 9, parts A[10-11], B[12-12], C[8-9]: B is taken, then A at
// 11, and 9 ends the walk, so C is not taken. The path runs from the latest part back.
std::vector<const CabFileInfo*> RecordedChainParts(const std::vector<const CabFileInfo*>& parts,
                                                   int32_t recorded, int32_t floor) {
  std::vector<const CabFileInfo*> path;
  const auto usable = [](const CabFileInfo* info) {
    return (info->flags & CAB_ERROR) == 0 && info->endVersion >= 0;
  };
  // A database chain takes at most one part: the last usable one in `parts` ending at the recorded
  // version.
  if (!parts.empty() && (parts.front()->flags & CAB_DATABASE) != 0) {
    for (const CabFileInfo* info : parts) {
      if (usable(info) && info->endVersion == recorded) path.assign(1, info);
    }
    return path;
  }
  for (int32_t reached = recorded; reached > floor;) {
    const CabFileInfo* widest = nullptr;
    for (const CabFileInfo* info : parts) {
      if (!usable(info) || info->endVersion != reached) continue;
      if (widest == nullptr || info->startVersion < widest->startVersion) widest = info;
    }
    // A part that starts after its end would not lower `reached`, so the walk stops there.
    if (widest == nullptr || widest->startVersion > reached) break;
    path.push_back(widest);
    reached = widest->startVersion - 1;
  }
  return path;
}

const char* FileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::kMissing:
      return "missing";
    case FileProblem::kChanged:
      return "changed";
    case FileProblem::kNotAFile:
      return "not a file";
  }
  // Reached only for a value outside the enum.
  return "changed";
}

// Entries arrive one by one, with their bytes passed to the sink in between, so each new entry
// first finishes the file of the entry before it. `later` is `replaced` as it stood before this
// cabinet. An entry repeated within the cabinet therefore is not counted as replaced by itself,
// while every key still reaches `replaced` for the cabinets compared after this one.
bool CompareCabinet(CabinetReader& reader, ProductTree& tree, const std::string& cabinetPath,
                    ContentCheck databases, std::set<std::string>& replaced, CabinetCheck& check) {
  std::unique_ptr<FileComparison> open;
  std::string openPath;
  const auto finish = [&] {
    if (open && !open->Equal()) check.problems.push_back({FileProblem::kChanged, openPath});
    open.reset();
  };
  const std::set<std::string> later = replaced;
  const bool read = reader.ReadContents(cabinetPath, [&](const CabinetEntry& entry) {
    finish();
    CabinetContentSink sink;
    // Zero-size entries are neither targets nor compared.
    if (entry.size == 0) return sink;
    const std::string key = TargetKey(entry.name);
    check.targets.insert(key);
    replaced.insert(key);
    if (later.count(key) != 0) {
      ++check.filesReplaced;
      return sink;
    }
    const ContentCheck how = IsDatabaseFile(entry.name) ? databases : ContentCheck::kBytes;
    if (how == ContentCheck::kNone) return sink;
    ++check.filesChecked;
    const std::string path = Slashed(entry.name);
    TreeEntry kind = TreeEntry::kMissing;
    // A name the tree cannot look up has a link or a special file on its way.
    if (!tree.Inspect(entry.name, kind) || kind == TreeEntry::kLink || kind == TreeEntry::kOther) {
      check.problems.push_back({FileProblem::kNotAFile, path});
      return sink;
    }
    if (kind == TreeEntry::kMissing) {
      check.problems.push_back({FileProblem::kMissing, path});
      return sink;
    }
    // A presence check ends once the file is there.
    if (how == ContentCheck::kPresence) return sink;
    std::unique_ptr<OpenFile> file = tree.Open(entry.name, OpenMode::kRead);
    // A file that is present but cannot be opened counts as changed.
    if (!file) {
      check.problems.push_back({FileProblem::kChanged, path});
      return sink;
    }
    open = std::make_unique<FileComparison>(std::move(file));
    openPath = path;
    // The sink holds a raw pointer into `open`, which lives until the next entry's finish or the
    // end of the read.
    sink = [comparison = open.get()](const uint8_t* data, size_t size) {
      comparison->Take(data, size);
      return true;
    };
    return sink;
  });
  // After a complete read, the last file's comparison is finished. After a failed read it is
  // dropped unreported, and CompareCabinets marks the cabinet unreadable.
  if (read) {
    finish();
  } else {
    open.reset();
  }
  return read;
}

// CheckSurveyed runs as the survey's callback; a survey error replaces any error it set.
InstallationCheck CheckInstallation(CInstallHelper& helper, const std::string& medium) {
  InstallationCheck check;
  check.medium = medium;
  const SurveyOutcome outcome =
      SurveyAsForPlan(helper, medium, [&] { CheckSurveyed(helper, check); });
  if (!outcome.error.empty()) check.error = outcome.error;
  return check;
}

int CheckExitStatus(const InstallationCheck& check) {
  if (!check.error.empty()) return kCheckImpossible;
  const auto any = [&](auto&& predicate) {
    return std::any_of(check.cabinets.begin(), check.cabinets.end(), predicate);
  };
  if (any([](const CabinetCheck& c) { return c.HasProblems(); })) return kCheckProblems;
  // A cabinet not verifiable here is named in the report; it does not make what
  // was checked less intact.
  return kCheckIntact;
}

// First it collects the chains with a problem in any part: every checked part of such a chain is
// repaired. Then, in the run's order, a clean cabinet is still taken when it writes a file that a
// cabinet already taken rewrites, so its version of that file ends up on top. Example: A has a
// problem and writes x, B is clean and writes x, so B is taken; C writes only y and is skipped.
std::vector<const CabinetCheck*> CabinetsToRepair(const InstallationCheck& check) {
  std::set<std::string> brokenChains;
  for (const CabinetCheck& cabinet : check.cabinets) {
    if (cabinet.HasProblems() && IsChainPart(cabinet.info)) brokenChains.insert(cabinet.record);
  }
  std::vector<const CabinetCheck*> repair;
  std::set<std::string> rewritten;
  for (const CabinetCheck& cabinet : check.cabinets) {
    // These are never taken, and their targets do not count as rewritten.
    if (cabinet.state == CabinetState::kNotVerifiableHere) continue;
    const bool overlaps =
        std::any_of(cabinet.targets.begin(), cabinet.targets.end(),
                    [&](const std::string& target) { return rewritten.count(target) != 0; });
    const bool chain = IsChainPart(cabinet.info) && brokenChains.count(cabinet.record) != 0;
    if (!cabinet.HasProblems() && !chain && !overlaps) continue;
    repair.push_back(&cabinet);
    rewritten.insert(cabinet.targets.begin(), cabinet.targets.end());
  }
  return repair;
}

}  // namespace tavo
