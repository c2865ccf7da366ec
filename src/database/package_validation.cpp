/*
 * Checks the import package and index script of a product database against the MD5 digests from a
 * digest file in md5sum format. ReadExpectedDigests starts with DigestRows(false), which keys
 * every file by its upper-case name with an empty digest. FillFromText then fills digests only for
 * the files of importable databases. The DatabaseServices constructor loads that table through
 * FillExpectedDigests and keeps the notes until LogDigestNotes writes them. IsValidSqldataFiles
 * hashes both files of one package and compares each with its row.
 */
#include "database/package_validation.h"

#include <optional>
#include <string_view>

#include "common/installation_settings.h"
#include "common/setup_log.h"
#include "database/database_names.h"
#include "database/database_services.h"
#include "database/protected_file.h"
#include "platform/last_error.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Used both for the path under datasetup/ and for the digest key: "dbsvrfi" gives dbsvrfi.dtsx.
constexpr std::string_view kPackageSuffix = ".dtsx";
constexpr std::string_view kIndexScriptSuffix = "_index.sql";
// Number of hex digits in an MD5 digest.
constexpr size_t kDigestLength = 32;

// Databases whose rows stay empty: they are never imported, whatever a digest file says.
constexpr std::string_view kNeverImported[] = {"ipsvrhis",  "ipsvrusr",  "lcsvrauf", "lcsvrlng",
                                               "lcsvrsazd", "pass-haus", "wtdal_h"};

// Exact, case-sensitive comparison; the callers pass the lower-case names of
// kProductDatabaseNames.
bool IsNeverImported(std::string_view name) {
  for (std::string_view never : kNeverImported) {
    if (never == name) return true;
  }
  return false;
}

// Upper-cases name and suffix together, so "ipsvrap" with ".dtsx" gives "IPSVRAP.DTSX"; this makes
// matching independent of the file's letter case.
std::string DigestKey(std::string_view name, std::string_view suffix) {
  return AsciiUpper(std::string(name) + std::string(suffix));
}

// Applying AsciiLower first lets both 'A'-'F' and 'a'-'f' pass.
bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f');
}

struct DigestLine {
  std::string digest;
  std::string fileName;
};

// "<32 hex digits>  <name>" or, in binary mode, "<32 hex digits> *<name>". The name
// may carry the directory md5sum was given; only its file name counts.
std::optional<DigestLine> ParseDigestLine(std::string_view line) {
  // A line needs 32 digest characters, a space, a mode character and at least one name character,
  // so anything of 34 characters or fewer is rejected.
  if (line.size() <= kDigestLength + 2 || line[kDigestLength] != ' ' ||
      (line[kDigestLength + 1] != ' ' && line[kDigestLength + 1] != '*')) {
    return std::nullopt;
  }
  const std::string_view digest = line.substr(0, kDigestLength);
  for (char c : digest) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  // The name begins at index 34, right after the mode character.
  return DigestLine{std::string(digest), FileNameOf(line.substr(kDigestLength + 2))};
}

// The rows of the digest table, all with the empty digest; without the databases
// that are never imported when `importableOnly`.
std::map<std::string, std::string> DigestRows(bool importableOnly) {
  std::map<std::string, std::string> rows;
  for (const char* name : kProductDatabaseNames) {
    if (importableOnly && IsNeverImported(name)) continue;
    // operator[] inserts the key with an empty digest.
    rows[DigestKey(name, kPackageSuffix)];
    rows[DigestKey(name, kIndexScriptSuffix)];
  }
  return rows;
}

void FillFromText(std::string_view text, const std::string& path,
                  std::map<std::string, std::string>& table, std::vector<std::string>* notes) {
  // Lines for never-imported databases or unknown files are dropped without a note, so those rows
  // keep an empty digest.
  const std::map<std::string, std::string> importable = DigestRows(true);
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line = TrimControl(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::optional<DigestLine> parsed = ParseDigestLine(line);
    if (!parsed) {
      if (notes != nullptr) {
        notes->push_back("CInstallHelper::Digests file " + path + " line " +
                         std::to_string(lineNumber) + " ignored: not in md5sum format");
      }
      continue;
    }
    const std::string key = AsciiUpper(parsed->fileName);
    // A later line for the same file overwrites the earlier digest.
    if (importable.count(key) != 0) table[key] = parsed->digest;
  }
}

}  // namespace

std::string PackagePath(const FileSystem& fs, const std::string& productDir,
                        const std::string& packageName) {
  return fs.Resolve(JoinPath(productDir, "datasetup/" + packageName + std::string(kPackageSuffix)));
}

std::string IndexScriptPath(const FileSystem& fs, const std::string& productDir,
                            const std::string& packageName) {
  return fs.Resolve(
      JoinPath(productDir, "datasetup/" + packageName + std::string(kIndexScriptSuffix)));
}

// A set, non-empty TAVO_DIGESTS takes precedence; otherwise the file sits beside the running
// program. An unknown program path gives an empty path.
std::string DigestFilePath(const Platform& platform) {
  const std::optional<std::string> configured = platform.env.Get("TAVO_DIGESTS");
  if (configured && !configured->empty()) return *configured;
  const std::string program = platform.system.ProgramPath();
  if (program.empty()) return {};
  return JoinPath(DirectoryOf(program), kDigestFileName);
}

std::map<std::string, std::string> ReadExpectedDigests(const Platform& platform,
                                                       std::vector<std::string>* notes) {
  // Every row exists even when the file is refused or unreadable, so CheckFile finds an empty
  // expected digest rather than a missing row.
  std::map<std::string, std::string> table = DigestRows(false);
  const std::string path = DigestFilePath(platform);
  auto note = [&](const std::string& what) {
    if (notes != nullptr) notes->push_back("CInstallHelper::Digests file " + path + " " + what);
  };
  // On a refusal or a failed read, every digest stays empty and only the note records why.
  if (const auto refusal = ProtectedFileRefusal(platform, path, false)) {
    note(*refusal);
    return table;
  }
  const std::optional<std::string> text = platform.fs.ReadFile(path);
  if (!text) {
    note("cannot be read: " + LastError::Text());
    return table;
  }
  FillFromText(*text, path, table, notes);
  return table;
}

DatabaseServices::DatabaseServices(const Platform& platform, SetupLog& log,
                                   InstallationSettings& settings)
    : platform_(platform), log_(log), settings_(settings) {
  // The table is read once, at construction; a later change to the file is seen only after
  // FillExpectedDigests runs again.
  FillExpectedDigests();
}

void DatabaseServices::FillExpectedDigests() {
  // Cleared first, so a second read does not keep the notes of the first.
  expectedDigestsNotes_.clear();
  expectedDigests_ = ReadExpectedDigests(platform_, &expectedDigestsNotes_);
}

void DatabaseServices::LogDigestNotes() {
  // Clearing the notes means later calls write nothing until FillExpectedDigests runs again.
  for (const std::string& note : expectedDigestsNotes_) log_.WriteLog(note, LogEndLine | LogFlush);
  expectedDigestsNotes_.clear();
}

std::optional<std::string> DatabaseServices::GetFileMd5(const std::string& path) {
  return Md5File(platform_.fs, path);
}

// One verdict of IsValidSqldataFiles.
bool DatabaseServices::CheckFile(const std::string& path, const std::string& key, const char* valid,
                                 const char* notValid) {
  // A match needs a readable file, a row for the key and equal digests; an unreadable file or an
  // empty expected digest logs notValid.
  const std::optional<std::string> computed = GetFileMd5(path);
  const auto expected = expectedDigests_.find(key);
  const bool matches =
      computed && expected != expectedDigests_.end() && *computed == expected->second;
  log_.WriteLog(matches ? valid : notValid, 0);
  return matches;
}

bool DatabaseServices::IsValidSqldataFiles(const std::string& packageName) {
  // Any std::exception from the settings, the path resolution or the hashing counts as invalid and
  // is logged instead of reaching the import.
  try {
    const std::string productDir = settings_.GetProductDir();
    // Both files are always examined, so that the log shows both verdicts.
    const bool packageValid =
        CheckFile(PackagePath(platform_.fs, productDir, packageName),
                  DigestKey(packageName, kPackageSuffix), "DTSFileValid_", "DTSFileNotValid_");
    const bool scriptValid =
        CheckFile(IndexScriptPath(platform_.fs, productDir, packageName),
                  DigestKey(packageName, kIndexScriptSuffix), "SQLFileValid_", "SQLFileNotValid_");
    return packageValid && scriptValid;
  } catch (const std::exception&) {
    log_.WriteLog("_Error in IsValidSqldataFiles_", 0);
    return false;
  }
}

}  // namespace tavo
