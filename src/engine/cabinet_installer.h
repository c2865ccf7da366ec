#pragma once
// What the reader's callbacks keep while they go through a cabinet: whether they
// extract or only count, the cabinet and the file at hand, the progress of the
// extraction and the MDB files it brought.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/cab_file_info.h"

namespace tavo {

class CabinetInstaller {
 public:
  // Extracting into the product directory, or only counting and estimating.
  bool ExtractMode() const { return extractMode_; }
  void SetExtractMode(bool on) { extractMode_ = on; }
  // The cabinet being counted; nullptr between cabinets.
  CabFileInfo* CurrentCab() const { return currentCab_; }
  void SetCurrentCab(CabFileInfo* info) { currentCab_ = info; }
  // The product file the extraction writes now.
  const std::string& CurrentTarget() const { return currentTarget_; }
  void SetCurrentTarget(std::string target) { currentTarget_ = std::move(target); }

  int32_t FilesDone() const { return filesDone_; }
  int64_t BytesDone() const { return bytesDone_; }
  void FileDone(int64_t size) {
    ++filesDone_;
    bytesDone_ += size;
  }
  void ResetProgress() {
    filesDone_ = 0;
    bytesDone_ = 0;
  }
  // True once every `every` files counted: time to let the dialog breathe.
  bool KeepAliveDue(int32_t every) {
    if (++progressCounter_ < every) return false;
    progressCounter_ = 0;
    return true;
  }

  // The MDB files the cabinet being extracted brought, as spelled on disk.
  const std::vector<std::string>& ExtractedMdbFiles() const { return extractedMdbFiles_; }
  void AddExtractedMdbFile(std::string path) { extractedMdbFiles_.push_back(std::move(path)); }
  void ClearExtractedMdbFiles() { extractedMdbFiles_.clear(); }

 private:
  bool extractMode_ = false;
  CabFileInfo* currentCab_ = nullptr;
  std::string currentTarget_;
  int32_t filesDone_ = 0;
  int64_t bytesDone_ = 0;
  int32_t progressCounter_ = 0;
  std::vector<std::string> extractedMdbFiles_;
};

}  // namespace tavo
