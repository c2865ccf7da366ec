/*
 * Writes a medium described by a MediumDescription to disk. Write checks that the target is
 * missing or empty and creates CD1. WriteCabinets then stages each cabinet's files in a private
 * directory: Stage makes every file and records its stored name, size and MD5, and Pack runs gcab
 * over them. The per-cabinet StagedFile lists, kept in cabinet order, feed WriteList for setup.xml
 * and the optional manifest, and the control file comes last. Each step returns false with the
 * error at its first failure and leaves what it already wrote.
 */
#include "medium_writer.h"

#include <sqlite3.h>

#include <pugixml.hpp>
#include <sstream>

#include "generated_medium.h"
#include "platform/directory_walk.h"
#include "platform/last_error.h"
#include "platform/md5.h"
#include "platform/paths.h"

namespace tavo {
namespace {

constexpr const char* kCabinetList = "setup.xml";

// `name` with the separators of the file system.
std::string NativePath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = kPathSeparator;
  }
  return path;
}

// The inverse of NativePath: turns a staged path back into the backslash form the cabinet list
// uses.
std::string CabinetName(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == kPathSeparator) c = '\\';
  }
  return name;
}

// Staged files live only until they are packed: nothing is gained by syncing them.
bool MakeDatabase(const std::string& path, const std::string& sql, std::string& error) {
  sqlite3* db = nullptr;
  // Even when the open fails, db is passed to sqlite3_errmsg and sqlite3_close below. message
  // stays null then, so the error text comes from sqlite3_errmsg.
  int status =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* message = nullptr;
  if (status == SQLITE_OK) {
    status = sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, &message);
  }
  if (status == SQLITE_OK) status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (status != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db);
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return status == SQLITE_OK;
}

}  // namespace

bool MediumWriter::WriteStagedFile(const std::string& path, const std::string& content) {
  const std::unique_ptr<OpenFile> file = fs_.Open(path, OpenMode::kWriteTruncate);
  // False when the file cannot be opened or the write fails; the caller takes the reason from
  // LastError.
  return file && file->Write(content.data(), content.size());
}

std::string MediumWriter::DiscDirectory(const std::string& directory, int disk) {
  return JoinPath(directory, "CD" + std::to_string(disk));
}

bool MediumWriter::Write(const MediumDescription& medium, const std::string& directory,
                         std::ostream& report, std::string& error, const std::string& manifest) {
  const std::string root = fs_.FullPath(directory);
  if (root.empty()) {
    error = directory + ": " + LastError::Text();
    return false;
  }
  // A plain file at the path, or a directory with any entry, stops the write before anything is
  // created.
  if (fs_.FileExists(root) || (fs_.DirectoryExists(root) && !fs_.FindFiles(root, "*.*").empty())) {
    error = root + " exists and is not an empty directory";
    return false;
  }
  const std::string disc1 = DiscDirectory(root, 1);
  // Only disc 1 is made here; each other disc directory is made when a cabinet for it is packed.
  if (!fs_.CreateDirectories(disc1)) {
    error = disc1 + ": " + LastError::Text();
    return false;
  }
  std::vector<std::vector<StagedFile>> lists;
  // lists gets one entry per cabinet, in cabinet order. WriteList indexes it in parallel with
  // medium.cabinets, which holds because a failure here returns first.
  if (!WriteCabinets(medium, root, lists, report, error)) return false;

  const std::string list = JoinPath(disc1, kCabinetList);
  if (!WriteList(medium, lists, list, false, error)) return false;
  report << list << "\n";
  if (!manifest.empty()) {
    // The manifest path is used as given, not placed below the medium's directory.
    if (!WriteList(medium, lists, manifest, true, error)) return false;
    report << manifest << "\n";
  }
  if (medium.controlFileName.empty()) return true;
  const std::string control = JoinPath(disc1, medium.controlFileName);
  if (!fs_.WriteFileAtomic(control, medium.controlXml)) {
    error = control + ": " + LastError::Text();
    return false;
  }
  report << control << "\n";
  return true;
}

bool MediumWriter::WriteCabinets(const MediumDescription& medium, const std::string& root,
                                 std::vector<std::vector<StagedFile>>& lists, std::ostream& report,
                                 std::string& error) {
  // The files of a cabinet are laid out here for gcab, which stores the paths it is given.
  const std::string staging = fs_.CreatePrivateDirectory(root, ".cabinet-files-");
  if (staging.empty()) {
    error = root + ": " + LastError::Text();
    return false;
  }
  bool ok = true;
  // The loop stops at the first cabinet that fails; cabinets already packed stay.
  for (size_t i = 0; ok && i < medium.cabinets.size(); ++i) {
    const MediumCabinet& cabinet = medium.cabinets[i];
    // Each cabinet is staged in its own numbered subdirectory, so files of different cabinets
    // never meet in one gcab call.
    const std::string stageDir = JoinPath(staging, std::to_string(i + 1));
    const std::string target = JoinPath(DiscDirectory(root, cabinet.disk), cabinet.name);
    // emplace_back adds this cabinet's list before its files are staged, so lists.back() below is
    // this cabinet's list.
    ok = WriteCabinet(cabinet, stageDir, target, lists.emplace_back(), error);
    // The staged copies are removed whether or not packing succeeded.
    RemoveTree(stageDir);
    if (ok)
      report << target << " (disc " << cabinet.disk << ", " << lists.back().size() << " files)\n";
  }
  RemoveTree(staging);
  return ok;
}

bool MediumWriter::WriteCabinet(const MediumCabinet& cabinet, const std::string& stageDir,
                                const std::string& target, std::vector<StagedFile>& files,
                                std::string& error) {
  for (const MediumFile& file : cabinet.files) {
    // Each slot is added just before Stage fills it, keeping the list in the order of
    // cabinet.files.
    if (!Stage(stageDir, file, files.emplace_back(), error)) return false;
  }
  // Creates the cabinet's disc directory, such as CD2, when it does not exist yet.
  if (!fs_.CreateDirectories(DirectoryOf(target))) {
    error = DirectoryOf(target) + ": " + LastError::Text();
    return false;
  }
  return Pack(stageDir, files, cabinet, target, error);
}

bool MediumWriter::Stage(const std::string& dir, const MediumFile& file, StagedFile& staged,
                         std::string& error) {
  const std::string path = JoinPath(dir, NativePath(file.name));
  if (!fs_.CreateDirectories(DirectoryOf(path))) {
    error = DirectoryOf(path) + ": " + LastError::Text();
    return false;
  }
  // Names that differ only in case are one name to the program; the first spelling
  // of a directory is the one the cabinet stores.
  const std::string onDisk = fs_.Resolve(path);
  if (file.isDatabase) {
    std::string why;
    if (!MakeDatabase(onDisk, file.content, why)) {
      error = file.name + ": " + why;
      return false;
    }
  } else if (!WriteStagedFile(
                 onDisk, file.isGenerated
                             ? GeneratedContent(file.generatedSize, file.seed, file.generatedText)
                             : file.content)) {
    error = onDisk + ": " + LastError::Text();
    return false;
  }
  // The stored name is the resolved path with the resolved staging directory and one separator cut
  // off. With '/' as separator, "/s/1/data/Gen/f.dat" below "/s/1" gives "data\Gen\f.dat".
  staged.name = CabinetName(onDisk.substr(fs_.Resolve(dir).size() + 1));
  // When the staged file cannot be measured or read, the entry gets size 0 and an empty digest.
  staged.size = fs_.FileSize(onDisk).value_or(0);
  staged.md5 = Md5File(fs_, onDisk).value_or("");
  return true;
}

bool MediumWriter::Pack(const std::string& stageDir, const std::vector<StagedFile>& files,
                        const MediumCabinet& cabinet, const std::string& target,
                        std::string& error) {
  // gcab stores each path as it is given, relative to its current directory.
  std::string command = "env -C " + QuoteArgument(fs_.Resolve(stageDir)) + " gcab -c " +
                        (cabinet.compressed ? "-z " : "") + QuoteArgument(fs_.Resolve(target));
  // Files are named in staged order, which is the order of the description, each quoted on its
  // own.
  for (const StagedFile& file : files) command += " " + QuoteArgument(NativePath(file.name));
  ProcessOptions options;
  options.hidden = false;  // gcab's own messages say what went wrong
  const std::unique_ptr<Process> gcab = processes_.Start(command, options);
  if (!gcab) {
    error = "gcab: " + LastError::Text();
    return false;
  }
  gcab->Wait(-1);
  if (const int32_t code = gcab->ExitCode(); code != 0) {
    error = "gcab could not write " + target + " (exit status " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

bool MediumWriter::WriteList(const MediumDescription& medium,
                             const std::vector<std::vector<StagedFile>>& lists,
                             const std::string& path, bool manifest, std::string& error) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(manifest ? "manifest" : "setup");
  // lists[i] belongs to medium.cabinets[i]; both have one entry per cabinet.
  for (size_t i = 0; i < medium.cabinets.size(); ++i) {
    const MediumCabinet& cabinet = medium.cabinets[i];
    pugi::xml_node cab = root.append_child("cab");
    cab.append_attribute("name") = cabinet.name.c_str();
    cab.append_attribute("disk") = cabinet.disk;
    cab.append_attribute("version") = cabinet.version.c_str();
    for (const StagedFile& file : lists[i]) {
      pugi::xml_node entry = cab.append_child("file");
      entry.append_attribute("name") = file.name.c_str();
      entry.append_attribute("size") = static_cast<unsigned long long>(file.size);
      if (manifest) entry.append_attribute("md5") = file.md5.c_str();
    }
  }
  std::ostringstream xml;
  document.save(xml, "  ");
  if (!fs_.WriteFileAtomic(path, xml.str())) {
    error = path + ": " + LastError::Text();
    return false;
  }
  return true;
}

void MediumWriter::RemoveTree(const std::string& dir) {
  // Depth first: a directory's entries are removed before the directory itself, and failures to
  // remove are not reported.
  for (const DirEntry& entry : fs_.FindFiles(dir, "*.*")) {
    const std::string path = JoinPath(dir, entry.name);
    if (DirectoryWalk::Descends(entry)) {
      RemoveTree(path);
    } else {
      fs_.RemoveFile(path);
    }
  }
  fs_.RemoveDirectory(dir);
}

}  // namespace tavo
