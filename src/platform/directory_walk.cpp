/*
 * Admits each directory once by its file identity; unidentifiable directories always pass.
 */
#include "platform/directory_walk.h"

#include <optional>

namespace tavo {

bool DirectoryWalk::Enter(std::string_view dir) {
  const std::optional<FileId> id = fs_.Identity(dir);
  return !id || visited_.insert(*id).second;
}

}  // namespace tavo
