#pragma once
// Reading cabinets file by file: what the engine's callbacks need besides the
// CInstallHelper they work on.
#include <string>

#include "engine/cab_file_info.h"
#include "platform/cabinet_reader.h"

namespace tavo {

class FileSystem;

// Extracts one named entry of a cabinet and nothing else.
struct VersionFileContext {
  std::string targetPath;
  std::string wantedName;  // as stored in the cabinet, compared ignoring case
  int pending = 1;         // 0 once the entry was met
};

CabinetAction VersionFileCallback(VersionFileContext& context, const CabinetEntry& entry,
                                  std::string& fullTargetName);

// 1 when `name` is a file (not a directory) in `dir`, 0 when it is not, -1 when
// there is no directory `dir` (trailing separators ignored).
int CabExistsInDir(const FileSystem& fs, const std::string& dir, const std::string& name);

// The directory in which the run finds the cabinet without asking: `dir`, or `dir`
// with its trailing number replaced by the cabinet's disc; empty when neither holds it.
std::string FindCabinetDisc(const FileSystem& fs, const std::string& dir, const CabFileInfo& info);

}  // namespace tavo
