#include "engine/data_medium.h"

#include <string_view>

namespace tavo {
namespace {

// The cabinet list, the control files (the general one and those of one
// installation, "control#<field>.xml") and the cabinets.
constexpr std::string_view kMediumFiles[] = {"setup.xml", "control.xml", "control#*.xml",
                                             "*.cab"};

bool HoldsMediumFile(const FileSystem& fs, const std::string& dir) {
  for (const std::string_view pattern : kMediumFiles) {
    for (const DirEntry& entry : fs.FindFiles(dir, pattern)) {
      if (!entry.isDirectory) return true;
    }
  }
  return false;
}

}  // namespace

std::string MediumProblem(const FileSystem& fs, const std::string& path) {
  const std::string at = "no data medium at " + (path.empty() ? std::string("\"\"") : path);
  if (fs.DirectoryExists(path)) {
    if (HoldsMediumFile(fs, path)) return {};
    return at + ": it holds no cabinet list (setup.xml), control file (control.xml) or " +
           "cabinet (*.cab)";
  }
  if (fs.FileExists(path)) return at + ": it is a file, not a directory";
  return at + ": it does not exist";
}

}  // namespace tavo
