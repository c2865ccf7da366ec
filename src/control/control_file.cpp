#include <optional>

#include "common/installation_settings.h"
#include "common/setup_log.h"
#include "control/control_script.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/product_tree.h"

namespace tavo {
namespace {

constexpr int kLogLine = LogEndLine | LogFlush;

// Replaces the copy in the log directory in one step, so that it is never missing
// or half there; a read-only copy from an earlier run must not stop it. Written
// only through the product tree: never through a link.
void CopyIntoLogDirectory(FileSystem& fs, ProductTree& tree, const std::string& source,
                          const std::string& logDir, const std::string& name) {
  const std::optional<std::string> content = fs.ReadFile(source);
  if (!content || !tree.CreateDirectories(logDir)) return;
  ReplaceWithData(tree, JoinPath(logDir, name), *content);
}

}  // namespace

size_t ControlScript::FindControlFile(const std::string& dir, bool log) {
  FileSystem& fs = platform_.fs;
  controlFilePath_.clear();
  std::string name = "control#" + settings_.GetConfigurationField(2) + ".xml";
  std::string path = dir + kPathSeparator + name;
  if (!fs.FileExists(path)) {
    name = "control.xml";
    path = dir + kPathSeparator + name;
    if (!fs.FileExists(path)) {
      if (log) log_.WriteLog("Control file not present", kLogLine);
      return 0;
    }
  }
  controlFilePath_ = NormalizePath(path);
  // Without a product directory the log directory would be "/log"; a plan keeps
  // the log directory as it is.
  const std::string productDir = settings_.GetProductDir();
  ProductTree* tree = productDir.empty() || !settings_.PlanScratchDir().empty()
                          ? nullptr
                          : settings_.ProductFiles();
  if (tree != nullptr) {
    CopyIntoLogDirectory(fs, *tree, controlFilePath_,
                         NormalizePath(productDir + kPathSeparator + "log"), name);
  }
  if (log) log_.WriteLog("Control file is: [" + controlFilePath_ + "]", kLogLine);
  return controlFilePath_.size();
}

}  // namespace tavo
