#pragma once
// What a survey of the medium finds before anything is extracted: the cabinet map,
// the cabinets passed over and why, the chain decisions, the discs not found and
// the totals the disk check and the progress use. Rebuilt with each map.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/installation_settings.h"
#include "engine/cab_file_info.h"
#include "engine/cabinet_selection.h"

namespace tavo {

class CabinetSurvey {
 public:
  using PassedOver = std::vector<std::pair<CabFileInfo, CabSelection>>;

  // Forgets the last survey; the modes stay, they come from the control file.
  void Clear() {
    map_.clear();
    passedOver_.clear();
    chainSummaries_.clear();
    cabinetsNotFound_.clear();
    filesToInstall_ = 0;
    bytesToInstall_ = 0;
    requiredBytes_ = 0;
    lastDirectory_.clear();
    lastDirectoryMissing_ = false;
  }

  CabFileMap& Map() { return map_; }
  const CabFileMap& Map() const { return map_; }

  // The medium's cabinets the selection passed over, in the order they were met.
  const PassedOver& PassedOverCabinets() const { return passedOver_; }
  void PassOver(const CabFileInfo& info, CabSelection selection) {
    passedOver_.emplace_back(info, selection);
  }

  // The chain decision's summaries, as the log shows them.
  const std::vector<std::string>& ChainSummaries() const { return chainSummaries_; }
  void AddChainSummary(std::string summary) { chainSummaries_.push_back(std::move(summary)); }

  // Chain cabinets whose disc the survey did not find (nor the user, when asked):
  // their versions are unknown, so a run ends before its stages.
  const std::set<std::string>& ChainCabinetsNotFound() const { return cabinetsNotFound_; }
  void NoteChainCabinetNotFound(const std::string& name) { cabinetsNotFound_.insert(name); }

  // The installation's name starts with a letter; it decides the chain variants taken.
  bool GhMode() const { return ghMode_; }
  void SetGhMode(bool on) { ghMode_ = on; }
  // Chain cabinets are decided by the chain table; a run turns it on.
  bool ChainMode() const { return chainMode_; }
  void SetChainMode(bool on) { chainMode_ = on; }

  int32_t FilesToInstall() const { return filesToInstall_; }
  int64_t BytesToInstall() const { return bytesToInstall_; }
  // Space the run takes on the product volume; negative when it gives room back.
  int64_t RequiredBytes() const { return requiredBytes_; }
  // Adds one file of `size` bytes taking `estimate` bytes of space to the totals.
  void CountFile(int64_t size, int64_t estimate) {
    AddTotals(1, std::max<int64_t>(size, 0), estimate);
  }
  // The installed languages as read when the survey began: the selection asks them
  // for each cabinet of the medium. Kept only while a survey runs.
  const std::optional<InstallationSettings::InstalledLanguages>& Languages() const {
    return languages_;
  }
  void SetLanguages(std::optional<InstallationSettings::InstalledLanguages> languages) {
    languages_ = std::move(languages);
  }
  // The directory of the file whose present size was asked last, and whether it was
  // missing: a survey asks for many files of one directory in a row.
  bool IsLastDirectory(const std::string& dir) const {
    return !lastDirectory_.empty() && dir == lastDirectory_;
  }
  bool LastDirectoryMissing() const { return lastDirectoryMissing_; }
  void NoteDirectory(std::string dir, bool missing) {
    lastDirectory_ = std::move(dir);
    lastDirectoryMissing_ = missing;
  }
  // Adds (or, negative, takes away) files, their bytes and the space they take.
  void AddTotals(int32_t files, int64_t bytes, int64_t required) {
    filesToInstall_ += files;
    bytesToInstall_ += bytes;
    requiredBytes_ += required;
  }

 private:
  CabFileMap map_;
  PassedOver passedOver_;
  std::vector<std::string> chainSummaries_;
  std::set<std::string> cabinetsNotFound_;
  bool ghMode_ = false;
  bool chainMode_ = false;
  int32_t filesToInstall_ = 0;
  int64_t bytesToInstall_ = 0;
  int64_t requiredBytes_ = 0;
  std::string lastDirectory_;
  bool lastDirectoryMissing_ = false;
  std::optional<InstallationSettings::InstalledLanguages> languages_;
};

}  // namespace tavo
