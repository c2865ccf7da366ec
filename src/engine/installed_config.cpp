#include "engine/installed_config.h"

#include "common/installation_settings.h"
#include "common/user_interface.h"
#include "common/xml_access.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

constexpr const char* kConfigFileName = "config.xml";

// The name is an XPath variable, so a quote in a cabinet name cannot change the query.
constexpr const char* kEntryQuery =
    "//cab[translate(@name,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ')=$name]";

void SetAttribute(pugi::xml_node element, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) attribute = element.append_attribute(name);
  attribute.set_value(value.c_str());
}

// A chain's state only moves forward: a higher last version wins, and for an equal
// one the newer export date.
void RecordChainState(pugi::xml_node cab, const CabFileInfo& info, int& step) {
  step = 40;
  pugi::xml_attribute last = cab.attribute("lastversion");
  enum class Recorded { kAbsent, kLower, kEqual, kHigher } recorded = Recorded::kAbsent;
  if (!last) {
    SetAttribute(cab, "lastversion", std::to_string(info.endVersion));
  } else {
    // A recorded number that is no number is a damaged file: XmlValueToInteger throws.
    const int32_t v = XmlValueToInteger(last.value());
    recorded = v > info.endVersion    ? Recorded::kHigher
               : v == info.endVersion ? Recorded::kEqual
                                      : Recorded::kLower;
    if (recorded != Recorded::kHigher) last.set_value(std::to_string(info.endVersion).c_str());
  }

  step = 45;
  pugi::xml_attribute date = cab.attribute("exportdate");
  if (!date) {
    SetAttribute(cab, "exportdate", info.endDate);
    return;
  }
  if (recorded == Recorded::kHigher) return;
  if (recorded == Recorded::kEqual && CompareNumberRuns(date.value(), info.endDate) > 0) return;
  date.set_value(info.endDate.c_str());
}

}  // namespace

std::string InstalledConfigPath(const std::string& productDir) {
  return JoinPath(productDir, kConfigFileName);
}

std::string ConfigEntryName(const CabFileInfo& info) {
  const std::string& key = info.key;
  const size_t hash = key.find('#');
  if ((info.flags & CAB_CHAIN) == 0 || hash == std::string::npos) return key;
  const std::string_view after = std::string_view(key).substr(hash + 1);
  if (after.size() >= 4 && EqualsNoCase(after.substr(2, 2), "DB")) {
    return key.substr(0, hash + 1 + 4);
  }
  if (StartsWithNoCase(after, "EH") || StartsWithNoCase(after, "GH")) {
    return key.substr(0, hash + 1 + 2);
  }
  return key.substr(0, hash + 1);
}

std::string ChainVariantName(const CabFileInfo& info) {
  const std::string entry = ConfigEntryName(info);
  const size_t hash = entry.find('#');
  if (hash == std::string::npos) return entry;
  return entry.substr(0, hash + 3);
}

pugi::xml_node FindConfigEntry(pugi::xml_node from, const std::string& name) {
  return SelectSingleNodeFrom(from, kEntryQuery, {{"name", AsciiUpper(name)}}).node();
}

namespace {

// Adds or updates the cabinet's entry in `list`; `step` tells how far it came.
void AddConfigEntry(pugi::xml_node list, const CabFileInfo& info, int& step) {
  step = 30;
  const std::string name = ConfigEntryName(info);
  step = 31;
  if (!list) throw XmlError(kXmlErrorPointer, "the list of cabinets is missing");
  step = 32;
  pugi::xml_node cab = FindConfigEntry(list, name);
  step = 33;
  if (!cab) cab = list.append_child("cab");
  SetAttribute(cab, "name", name);
  step = 35;
  SetAttribute(cab, "version", info.version);
  if (info.flags & CAB_CHAIN) RecordChainState(cab, info, step);
}

}  // namespace

void CInstallHelper::UpdateConfig(const CabFileInfo& info) { WriteConfigEntries({&info}, true); }

void CInstallHelper::UpdateConfig(const std::vector<const CabFileInfo*>& infos) {
  if (infos.size() > 1 && WriteConfigEntries(infos, false)) return;
  // One at a time, each with its own report, as the file or an entry gives trouble.
  for (const CabFileInfo* info : infos) UpdateConfig(*info);
}

bool CInstallHelper::WriteConfigEntries(const std::vector<const CabFileInfo*>& infos, bool report) {
  int step = 1;
  try {
    const std::string path = InstalledConfigPath(settings_.GetProductDir());
    step = 2;
    XmlDocument document(platform().fs);
    pugi::xml_node list;
    if (platform().fs.FileExists(path)) {
      step = 20;
      const bool loaded = document.Load(path);
      step = 21;
      if (!loaded && !report) return false;
      if (!loaded) {
        log_.WriteLog("ERROR in CInstallHelper::UpdateConfig can't lod >" + path + "<",
                      LogEndLine | LogFlush);
      }
      list = document.SelectSingleNode("//cabfiles").node();
    } else {
      step = 10;
      pugi::xml_node root = document.Root().append_child("root");
      step = 11;
      list = root.append_child("cabfiles");
    }
    for (const CabFileInfo* info : infos) AddConfigEntry(list, *info, step);
    step = 50;
    settings_.SaveDocument(document, path);
    return true;
  } catch (const std::exception&) {
    if (report) {
      log_.ShowMessage("error(" + std::to_string(step) + ") in 'CInstallHelper::UpdateConfig'",
                       mb::kIconWarning);
    }
    return false;
  }
}

namespace {

// What the readers of a missing config.xml see: nothing installed.
void WriteEmptyConfig(CInstallHelper& helper, const std::string& path) {
  if (helper.platform().fs.FileExists(path)) return;
  try {
    XmlDocument document(helper.platform().fs);
    document.Root().append_child("root").append_child("cabfiles");
    helper.Settings().SaveDocument(document, path);
  } catch (const XmlError&) {
    // The readers treat a missing file as "nothing installed".
  }
}

}  // namespace

std::string CInstallHelper::GetConfigFilePath() {
  FileSystem& fs = platform().fs;
  if (!settings_.PlanScratchDir().empty()) {
    // A plan reads the installed file and creates none: the empty file a run would
    // create is made in the plan's own directory.
    const std::string installed = InstalledConfigPath(settings_.GetProductDir());
    if (fs.FileExists(installed)) return installed;
    const std::string scratch = JoinPath(settings_.PlanScratchDir(), kConfigFileName);
    WriteEmptyConfig(*this, scratch);
    return scratch;
  }
  // Process-wide, like the settings it is derived from.
  std::string& cached = InstallationSettingsMemory::Get().configFilePath;
  if (!cached.empty()) return cached;

  // The file beside the version directory is the product directory's own: named
  // within it, never through "version/.." (a linked version directory would lead
  // elsewhere).
  if (ProductTree* tree = settings_.ProductFiles()) tree->CreateDirectories("version");
  std::string path = InstalledConfigPath(settings_.GetProductDir());
  WriteEmptyConfig(*this, path);
  cached = path;
  return path;
}

void CInstallHelper::RecordCabFileInConfig(const std::string& cabPath) {
  std::string dir = DirectoryOf(cabPath);
  if (dir.empty()) dir = ".";
  const std::vector<DirEntry> found = platform().fs.FindFiles(dir, FileNameOf(cabPath));
  if (found.empty()) return;
  CabFileInfo info;
  FillCabFileInfoFromFile(info, dir, found.front());
  UpdateConfig(info);
}

}  // namespace tavo
