#pragma once
// Everything below a directory, so that two snapshots compare equal only when
// nothing was created, removed, written or touched there.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavo::test {

// Relative path -> kind, permission bits, size, modification time in nanoseconds
// and, for a file, its content. Empty when `root` does not exist.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0) continue;
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                        std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) state += "\n" + TempDir::Read(it->path().string());
    entries[std::filesystem::relative(it->path(), root).string()] = state;
  }
  return entries;
}

// The relative paths that were added, removed or changed between two snapshots.
inline std::vector<std::string> ChangedPaths(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, state] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      changed.push_back("removed " + path);
    } else if (found->second != state) {
      changed.push_back("changed " + path);
    }
  }
  for (const auto& [path, state] : after) {
    if (before.count(path) == 0) changed.push_back("added " + path);
  }
  return changed;
}

}  // namespace tavo::test
