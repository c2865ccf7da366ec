#pragma once
// Expected digests of the import packages and index scripts. The names of the rows
// are built in; the digests come with each release as a file in md5sum format,
// installed beside the program.
//
// DatabaseServices operations (database/package_validation.cpp):
//   bool IsValidSqldataFiles(const std::string& packageName);
//   std::optional<std::string> GetFileMd5(const std::string& path);
//   void FillExpectedDigests();  // called once by its constructor
#include <map>
#include <string>
#include <vector>

namespace tavo {

struct Platform;

class FileSystem;

// The package and the index script of `packageName` in the product's datasetup
// directory, spelled as they are on disk when they exist in another case (see
// FileSystem::Resolve). Validation checks these files and the tools are given the
// same names: the tools know nothing of our case-insensitive lookup.
std::string PackagePath(const FileSystem& fs, const std::string& productDir,
                        const std::string& packageName);
std::string IndexScriptPath(const FileSystem& fs, const std::string& productDir,
                            const std::string& packageName);

// File name of the digest file beside the program.
inline constexpr const char* kDigestFileName = "tavo-import-digests.md5";

// TAVO_DIGESTS, else kDigestFileName in the program's directory; empty when the
// program's directory is not known.
std::string DigestFilePath(const Platform& platform);

// The 44 rows of the digest table, "<NAME>.DTSX" and "<NAME>_INDEX.SQL" for each
// product database, with the digest the digest file gives for it. A row keeps the
// empty digest (which nothing matches) when the file gives none, for the databases
// that are never imported, and for every row when the file is missing, unreadable or
// writable by others than its owner. `notes` receives a log line for each of those
// problems and for each malformed line.
std::map<std::string, std::string> ReadExpectedDigests(const Platform& platform,
                                                       std::vector<std::string>* notes);

}  // namespace tavo
