#include "engine/install_helper.h"
#include "platform/paths.h"

namespace tavo {
namespace {

constexpr int kLogLine = LogEndLine | LogFlush;

// Replaces the copy in the log directory in one step, so that it is never missing
// or half there; a read-only copy from an earlier run must not stop it.
void CopyIntoLogDirectory(FileSystem& fs, const std::string& source, const std::string& logDir,
                          const std::string& name) {
  if (!fs.DirectoryExists(logDir)) fs.CreateDirectories(logDir);
  const std::string target = JoinPath(logDir, name);
  if (fs.FileExists(target)) fs.SetReadOnly(target, false);
  if (fs.Copy(source, target, true)) fs.SetReadOnly(target, false);
}

}  // namespace

size_t CInstallHelper::FindControlFile(const std::string& dir, bool log) {
  FileSystem& fs = platform().fs;
  controlFilePath.clear();
  std::string name = "control#" + GetConfigurationField(2) + ".xml";
  std::string path = dir + kPathSeparator + name;
  if (!fs.FileExists(path)) {
    name = "control.xml";
    path = dir + kPathSeparator + name;
    if (!fs.FileExists(path)) {
      if (log) WriteLog("Control file not present", kLogLine);
      return 0;
    }
  }
  controlFilePath = NormalizePath(path);
  // Without a product directory the log directory would be "/log"; a plan keeps
  // the log directory as it is.
  const std::string productDir = GetProductDir();
  if (!productDir.empty() && planScratchDir.empty()) {
    CopyIntoLogDirectory(fs, controlFilePath, NormalizePath(productDir + kPathSeparator + "log"),
                         name);
  }
  if (log) WriteLog("Control file is: [" + controlFilePath + "]", kLogLine);
  return controlFilePath.size();
}

}  // namespace tavo
