#pragma once
// Keeps a recursive walk inside the trees it was given. A walk that went down linked
// directories could leave its roots (and delete what it found there), and a link
// back up the tree would send it round until the system's limit on path length or
// link depth stopped it.
#include <set>
#include <string_view>

#include "platform/file_system.h"

namespace tavo {

class DirectoryWalk {
 public:
  explicit DirectoryWalk(const FileSystem& fs) : fs_(fs) {}

  // True the first time the walk reaches `dir`, and for a directory that cannot be
  // identified (its listing fails as well); false when it was walked before, under
  // this name or another one.
  bool Enter(std::string_view dir);

  // Whether the walk goes down into `entry`: a directory, but not a link to one.
  static bool Descends(const DirEntry& entry) { return entry.isDirectory && !entry.isLink; }

 private:
  const FileSystem& fs_;
  std::set<FileId> visited_;
};

}  // namespace tavo
