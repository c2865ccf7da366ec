// The Jet databases a recorded cabinet brought and no import has moved into the
// server yet, kept in "<product>/data/pendingImports.xml" so that a run killed
// between recording a cabinet and importing its databases does not lose them: no
// later run extracts that cabinet again. The list is written before the cabinet is
// recorded, loses each database once its import succeeded, and goes when empty.
//
// Format: <pendingimports><mdb path="..."/>...</pendingimports>, in import order.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
constexpr const char* kListFileName = "pendingImports.xml";
constexpr const char* kRootElement = "pendingimports";
constexpr const char* kEntryElement = "mdb";

// The listed paths; nullopt, with LastError set, when the file exists and cannot be
// read as a list. Such a file is left as it is: nobody may write over what it lists.
std::optional<std::vector<std::string>> ReadList(const FileSystem& fs, const std::string& file) {
  if (!fs.FileExists(file)) return std::vector<std::string>{};
  const std::optional<std::string> text = fs.ReadFile(file);
  pugi::xml_document document;
  if (!text || !document.load_buffer(text->data(), text->size()) || !document.child(kRootElement)) {
    LastError::Set(EIO, "The list of pending imports " + file + " cannot be read.");
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (pugi::xml_node entry : document.child(kRootElement).children(kEntryElement)) {
    paths.emplace_back(entry.attribute("path").value());
  }
  return paths;
}

bool WriteList(FileSystem& fs, const std::string& file, const std::vector<std::string>& paths) {
  if (paths.empty()) return !fs.FileExists(file) || fs.RemoveFile(file);
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRootElement);
  for (const std::string& path : paths) {
    root.append_child(kEntryElement).append_attribute("path").set_value(path.c_str());
  }
  std::ostringstream text;
  document.save(text, "  ");
  return fs.CreateDirectories(DirectoryOf(file)) && fs.WriteFileAtomic(file, text.str());
}

}  // namespace

std::string CInstallHelper::GetPendingImportsPath() {
  const std::string productDir = settings_.GetProductDir();
  if (productDir.empty()) return {};
  return JoinPath(JoinPath(productDir, "data"), kListFileName);
}

// Raises when the list cannot be kept: a cabinet recorded with databases no run
// would import is worse than a cabinet that fails and is extracted again.
void CInstallHelper::RememberPendingImports() {
  if (installer_.ExtractedMdbFiles().empty()) return;
  const std::string file = GetPendingImportsPath();
  std::optional<std::vector<std::string>> paths = ReadList(platform().fs, file);
  if (!paths) log_.RaiseLastError();
  for (const std::string& path : installer_.ExtractedMdbFiles()) {
    if (std::find(paths->begin(), paths->end(), path) == paths->end()) paths->push_back(path);
  }
  if (!WriteList(platform().fs, file, *paths)) log_.RaiseLastError();
}

void CInstallHelper::ForgetPendingImport(const std::string& path) {
  const std::string file = GetPendingImportsPath();
  std::optional<std::vector<std::string>> paths = ReadList(platform().fs, file);
  if (!paths) {
    log_.WriteLog("CInstallHelper::Import " + LastError::Text(), kLine);
    return;
  }
  const auto found = std::find(paths->begin(), paths->end(), path);
  if (found == paths->end()) return;
  paths->erase(found);
  if (!WriteList(platform().fs, file, *paths)) {
    // The database is in the server: a later run imports it once more at worst.
    log_.WriteLog("CInstallHelper::Import cannot update " + file + ": " + LastError::Text(), kLine);
  }
}

void CInstallHelper::ImportPendingDatabases() {
  const std::string file = GetPendingImportsPath();
  const std::optional<std::vector<std::string>> pending = ReadList(platform().fs, file);
  if (!pending) {
    log_.WriteLog("CInstallHelper::Import " + LastError::Text(), kLine);
    return;
  }
  std::vector<std::string> present;
  for (const std::string& path : *pending) {
    if (platform().fs.FileExists(path)) {
      present.push_back(path);
    } else {
      // Imported by a run killed before it could say so, or removed by hand.
      log_.WriteLog("CInstallHelper::Import MDB=" + path + " is gone, dropped from " + file, kLine);
      ForgetPendingImport(path);
    }
  }
  if (present.empty()) return;
  log_.WriteLog("CInstallHelper::Import " + std::to_string(present.size()) +
                    " database(s) left by an earlier run, listed in " + file,
                kLine);
  ImportDatabases(present);
}

}  // namespace tavo
