/*
 * Builds the survey of cabinets a run needs: from a setup.xml list in the working directory when
 * one loads, else by opening every *.cab file of the source directory. Each candidate becomes a
 * CabFileInfo with an upper-case name, a key that folds chain aliases and neighbouring
 * data-version suffixes, a disc and a version text. TakeCabFile drops those the selection refuses.
 * The rest have each file counted into the info and the survey before the info is stored in the
 * survey's map under its disc. Failures show as warnings naming the step reached.
 */
#include "engine/cabinet_map.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/user_interface.h"
#include "common/xml_access.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

// Longest text kept as a cabinet's start and end date; a longer version text is cut to it.
constexpr size_t kMaxDateLength = 32;
constexpr int kLine = LogEndLine | LogFlush;
constexpr const char* kCabinetListName = "setup.xml";

// Names the step reached, e.g. step 5 of CreateCabFileMap gives "error(5) in
// 'CInstallHelper::CreateCabFileMap'".
std::string Warning(int step, const char* operation) {
  return "error(" + std::to_string(step) + ") in '" + operation + "'";
}

// A required attribute; its absence is an error of the list.
std::string RequiredAttribute(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  // No default is taken: a missing attribute throws, and the message names it.
  if (!attribute) throw XmlError(kXmlErrorFail, std::string("attribute missing: ") + name);
  return attribute.value();
}

// The space an MDB file takes once the import has moved it into the server:
// nothing when it is imported already, else a multiple of its size.
int64_t MdbEstimate(const std::string& productDir, const std::string& target, int64_t size,
                    FileSystem& fs) {
  const std::string fileName = FileNameOf(target);
  const size_t dot = fileName.rfind('.');
  // No dot, or only a leading one, leaves an empty base, so the marker looked for is then ".txt"
  // itself.
  const std::string base = dot == std::string::npos || dot == 0 ? "" : fileName.substr(0, dot);
  // The product directory is joined by concatenation, so it must end with a separator.
  const std::string marker =
      productDir + "sqlserverdata" + kPathSeparator + "mdfs" + kPathSeparator + base + ".txt";
  // An existing marker means the database is in the server already, so it needs no more space.
  if (fs.Open(marker, OpenMode::kRead)) return 0;
  const std::string lower = AsciiLower(base);
  // Checked before "ipsvrap", so a name holding both takes factor 2; e.g. IPSVRAP01.MDB of 100
  // bytes is estimated at 500, and a name matching neither at 300.
  if (lower.find("ipsvret") != std::string::npos) return 2 * size;
  if (lower.find("ipsvrap") != std::string::npos) return 5 * size;
  return 3 * size;
}

// "2009-01-15 10:00:00".
std::string DateText(const LocalTime& time) {
  // The precision pads each number with zeros, e.g. month 1 prints as "01"; snprintf cuts anything
  // beyond the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

// A chain's second name is keyed under its first name.
std::string ChainFirstName(const std::string& token) {
  // Compared whole and ignoring case: with the table's one row, "tpl" and "HS2" both give "HS2".
  for (const ChainTableRow& row : kChainTable) {
    if (EqualsNoCase(token, row.first) || EqualsNoCase(token, row.second)) return row.first;
  }
  return token;
}

bool EndsWithVersionSuffix(const std::string& key) {
  // "~", two digits, ".cab"
  constexpr size_t kSuffixLength = 7;
  if (key.size() < kSuffixLength) return false;
  const size_t at = key.size() - kSuffixLength;
  return key[at] == '~' && IsAsciiDigit(key[at + 1]) && IsAsciiDigit(key[at + 2]) &&
         EqualsNoCase(std::string_view(key).substr(at + 3), ".cab");
}

// Cabinets built for the neighbouring data versions carry "~<version>" before the
// extension; within one version of the installed data they share the plain key.
std::string DropDataVersionSuffix(const std::string& key, int32_t dataVersion) {
  // Only keys holding a "#" and longer than eight characters can lose their suffix.
  if (key.size() <= 8 || key.find('#') == std::string::npos || !EndsWithVersionSuffix(key)) {
    return key;
  }
  const size_t tilde = key.size() - 7;
  // Both characters are digits here, so n lies in 0..99.
  const int n = (key[tilde + 1] - '0') * 10 + (key[tilde + 2] - '0');
  // Widened so dataVersion ± 1 cannot overflow; e.g. with data version 25, suffixes ~24 to ~26 are
  // dropped and ~27 is kept.
  if (n < static_cast<int64_t>(dataVersion) - 1 || n > static_cast<int64_t>(dataVersion) + 1) {
    return key;
  }
  size_t keep = tilde;
  // A "#" directly before the tilde goes too: "X.DE#~25.CAB" becomes "X.DE.cab", while
  // "HS2._.DE#EHDB0012~25.CAB" becomes "HS2._.DE#EHDB0012.cab"; MakeCabKey upper-cases the
  // extension.
  if (keep > 0 && key[keep - 1] == '#') --keep;
  return key.substr(0, keep) + ".cab";
}

// The installed languages are read once for a survey's many cabinets, and
// forgotten with it: the stages after it may install others.
class LanguagesForSurvey {
 public:
  // Lets the selection check each cabinet against this one list instead of the settings.
  LanguagesForSurvey(CabinetSurvey& survey, InstallationSettings& settings) : survey_(survey) {
    survey_.SetLanguages(settings.ReadInstalledLanguages());
  }
  // Runs on every way out of CreateCabFileMap, exceptions included, so later stages read the
  // settings again.
  ~LanguagesForSurvey() { survey_.SetLanguages(std::nullopt); }
  // Not copyable: a copy going out of scope would clear the languages while the survey still runs.
  LanguagesForSurvey(const LanguagesForSurvey&) = delete;
  LanguagesForSurvey& operator=(const LanguagesForSurvey&) = delete;

 private:
  CabinetSurvey& survey_;
};

}  // namespace

// Only the part before the first dot goes through the chain table, e.g. "dir/TPL._.DE.CAB" gives
// "HS2._.DE.CAB"; a name without a dot is mapped whole. Upper case makes keys compare regardless
// of the name's case.
std::string CInstallHelper::MakeCabKey(const std::string& fileName) const {
  const std::string base = FileNameOf(fileName);
  const size_t dot = base.find('.');
  std::string key = ChainFirstName(base.substr(0, dot));
  if (dot != std::string::npos) key += base.substr(dot);
  return AsciiUpper(DropDataVersionSuffix(key, run_.DataVersion()));
}

void CInstallHelper::CreateCabFileMap() {
  // Starting empty keeps a second call from adding to the first one's counts.
  survey_.Clear();
  installer_.ResetProgress();
  const LanguagesForSurvey languages(survey_, settings_);
  int step = 1;
  try {
    XmlDocument document(platform().fs);
    step = 2;
    const std::string cwd = platform().fs.FullPath(".");
    const std::string path = cwd.empty() ? kCabinetListName : JoinPath(cwd, kCabinetListName);
    log_.WriteLog("CreateCabFileMap: try to load:", 0);
    log_.WriteLog(path, kLine);
    // A list that is absent or fails to load falls back to scanning the source directory.
    if (document.Load(path)) {
      step = 4;
      log_.WriteLog("CreateCabFileMapFromXml :" + document.Url(), kLine);
      step = 6;
      CreateCabFileMapFromXml(&document);
    } else {
      step = 5;
      CreateCabFileMapFromDir();
    }
  } catch (const std::exception&) {
    log_.ShowMessage(Warning(step, "CInstallHelper::CreateCabFileMap"), mb::kIconWarning);
  }
}

int CInstallHelper::CreateCabFileMapFromXml(XmlDocument* document) {
  // -1 only for a missing document; every other outcome, a caught error included, returns 0.
  if (document == nullptr) return -1;
  int step = 1;
  try {
    const pugi::xpath_node_set cabs = document->SelectNodes("//cab");
    for (const pugi::xpath_node& selected : cabs) {
      step = 2;
      CabFileInfo info;
      step = 3;
      const pugi::xml_node cab = selected.node();
      step = 4;
      info.name = AsciiUpper(RequiredAttribute(cab, "name"));
      info.key = MakeCabKey(info.name);
      step = 5;
      info.disk = XmlValueToInteger(RequiredAttribute(cab, "disk"));
      step = 6;
      info.version = RequiredAttribute(cab, "version");
      // The version text doubles as start and end date.
      info.startDate = info.version.substr(0, kMaxDateLength);
      info.endDate = info.startDate;
      // A refused cabinet is recorded by the survey as passed over, and its files are not counted.
      if (!TakeCabFile(info)) continue;
      log_.WriteLog("CInstallHelper::CreateCabFileMapFromXml :" + info.name + "<_", kLine);
      step = 8;
      pugi::xml_node file = cab.first_child();
      step = 9;
      while (file && file.type() != pugi::node_element) file = file.next_sibling();
      step = 10;
      for (; file; file = file.next_sibling()) {
        if (file.type() != pugi::node_element) continue;
        // Every element child is taken as a file, whatever its tag.
        const int32_t size = XmlValueToInteger(RequiredAttribute(file, "size"));
        const std::string target = settings_.GetProductDir() + RequiredAttribute(file, "name");
        CountFile(info, target, size);
      }
      survey_.Map().emplace(info.disk, std::move(info));
    }
  } catch (const std::exception&) {
    log_.ShowMessage(Warning(step, "CInstallHelper::CreateCabFileMapFromXml"), mb::kIconWarning);
  }
  return 0;
}

int CInstallHelper::CreateCabFileMapFromDir() {
  log_.WriteLog("CreateCabFileMapFromDir: " + JoinPath(run_.SourceDir(), "*.cab"), kLine);
  std::vector<DirEntry> found = platform().fs.FindFiles(run_.SourceDir(), "*.cab");
  // The system's order differs between file systems; the map keeps it among equal
  // discs, so a stable order makes runs repeatable.
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  int tested = 0;
  int needed = 0;
  for (const DirEntry& entry : found) {
    // A directory matching *.cab is not counted as tested.
    if (entry.isDirectory) continue;
    ++tested;
    CabFileInfo info;
    FillCabFileInfoFromFile(info, run_.SourceDir(), entry);
    if (!TakeCabFile(info)) continue;
    ++needed;
    log_.WriteLog("CInstallHelper::CreateCabFileMapFromDir :" + info.name + "<_", kLine);
    // Counting starts from zero: the reader's callbacks add each file to the cabinet given by
    // CurrentCab.
    info.requiredBytes = 0;
    info.fileCount = 0;
    // Count mode: the callbacks estimate the files instead of extracting them.
    installer_.SetExtractMode(false);
    installer_.SetCurrentCab(&info);
    const std::string path = JoinPath(run_.SourceDir(), entry.name);
    const bool surveyed = IterateCabinet(path);
    // Cleared before info is moved into the map, so the installer keeps no pointer to the
    // moved-from local.
    installer_.SetCurrentCab(nullptr);
    if (surveyed) {
      survey_.Map().emplace(info.disk, std::move(info));
    } else {
      // An unreadable cabinet stays out of the map but is still counted as needed in the log
      // below.
      log_.ShowMessage("CreateCabFileMapFromDir:\r\n" + path + "\r\n" + LastError::Text(),
                       mb::kIconWarning);
    }
  }
  // "possibly" in chain mode: chain cabinets pass the selection as candidates that the chain
  // decision still settles.
  log_.WriteLog("CreateCabFileMapFromDir: " + std::to_string(tested) + " files tested; " +
                    std::to_string(needed) + " files" + (survey_.ChainMode() ? " possibly" : "") +
                    " needed",
                kLine);
  return 0;
}

bool CInstallHelper::TakeCabFile(CabFileInfo& info) {
  const CabSelection selection = SelectCabFile(info);
  if (selection == CabSelection::kNeeded) return true;
  survey_.PassOver(info, selection);
  return false;
}

void CInstallHelper::CountFile(CabFileInfo& info, const std::string& target, int64_t size) {
  // Negative when an existing file is larger, which lowers the cabinet's required bytes.
  const int64_t estimate = EstimateFileSpace(target, size);
  survey_.CountFile(size, estimate);
  info.requiredBytes += estimate;
  ++info.fileCount;
  // A negative size adds nothing to the byte total but still enters the estimate.
  info.fileBytes += std::max<int64_t>(size, 0);
  AddSqlStatementsForFile(target);
}

int64_t CInstallHelper::EstimateFileSpace(const std::string& targetPath, int64_t size) {
  // The configuration field is compared as text, not as a number.
  if (settings_.GetConfigurationField(2) >= "50" && EndsWithNoCase(targetPath, ".MDB")) {
    return MdbEstimate(settings_.GetProductDir(), targetPath, size, platform().fs);
  }
  // Space beyond the file it replaces; e.g. 300 bytes over an existing 500 gives -200.
  return size - static_cast<int64_t>(GetExistingFileSize(targetPath));
}

uint64_t CInstallHelper::GetExistingFileSize(const std::string& path) {
  const std::string normal = StripTrailingSeparators(NormalizePath(path));
  ProductTree* tree = settings_.ProductFiles();
  // Without a tree, or for paths outside it, the file system answers, and a missing file counts 0
  // bytes.
  if (tree == nullptr || !tree->Contains(normal)) return platform().fs.FileSize(normal).value_or(0);
  // Looked up through the directory, kept open, and not at all in a directory that
  // is not there yet: most files of a new installation's survey are in one.
  const std::string dir = DirectoryOf(normal);
  // Only a change of directory inspects the tree, so a run of files in one directory shares one
  // inspection.
  if (!survey_.IsLastDirectory(dir)) {
    TreeEntry kind = TreeEntry::kMissing;
    // A failed inspection counts as present, so the file's size is then asked of the tree.
    survey_.NoteDirectory(dir, tree->Inspect(dir, kind) && kind == TreeEntry::kMissing);
  }
  // In a missing directory every file counts 0 without a lookup.
  return survey_.LastDirectoryMissing() ? 0 : tree->FileSize(normal).value_or(0);
}

void CInstallHelper::FillCabFileInfoFromFile(CabFileInfo& info, const std::string& dir,
                                             const DirEntry& entry) {
  info.name = AsciiUpper(entry.name);
  info.key = MakeCabKey(info.name);
  // Defaults for a cabinet known only by its file: disc 1, no chain row, no version range.
  info.disk = 1;
  info.flags = 0;
  info.chainIndex = -1;
  info.startVersion = -1;
  info.endVersion = -1;
  const std::optional<std::time_t> written = platform().fs.LastWriteTime(JoinPath(dir, entry.name));
  // Without a write time the version and both dates are empty.
  info.version = written ? DateText(platform().system.ToLocalTime(*written)) : std::string();
  info.startDate = info.version.substr(0, kMaxDateLength);
  info.endDate = info.startDate;
}

}  // namespace tavo
