/*
 * Reads the file's permission bits and owner through the platform and returns the log text of the
 * first broken rule, checked as owner, then write access, then read access.
 */
#include "database/protected_file.h"

#include <cstdint>

#include "platform/platform.h"

namespace tavo {
namespace {

constexpr uint32_t kRootUser = 0;
// Octal masks: 0022 holds the group and other write bits, 0044 the group and other read bits.
constexpr uint32_t kWritableByGroupOrOthers = 0022;
constexpr uint32_t kReadableByGroupOrOthers = 0044;

}  // namespace

std::optional<std::string> ProtectedFileRefusal(const Platform& platform, const std::string& path,
                                                bool privateToOwner) {
  const std::optional<uint32_t> mode = path.empty() ? std::nullopt : platform.fs.Permissions(path);
  const std::optional<uint32_t> owner = path.empty() ? std::nullopt : platform.fs.Owner(path);
  // An empty path skips both lookups, so it reads "not found".
  if (!mode || !owner) return "not found";
  if (*owner != platform.system.UserId() && *owner != kRootUser) {
    return "refused: its owner is neither the user running the program nor root";
  }
  if ((*mode & kWritableByGroupOrOthers) != 0) return "refused: group or others may write it";
  if (privateToOwner && (*mode & kReadableByGroupOrOthers) != 0) {
    return "refused: group or others may read it (it must be readable by its owner only)";
  }
  return std::nullopt;
}

}  // namespace tavo
