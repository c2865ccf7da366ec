/*
 * Finds the on-disk spelling of a path whose components may be spelled differently, and supplies
 * the lexical splitting and joining this uses. ResolvePath tries the path as spelled, then walks
 * back with stat() to the longest existing leading part, then asks the DirectoryListingCache for
 * each remaining component, reusing a directory's stat when it already has one. Both separator
 * kinds are read, but only the native one is written.
 */
#include "platform/path_resolution.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "platform/paths.h"
#include "platform/posix_files.h"

namespace tavo {
namespace {

using posix::Fail;
using posix::FailErrno;

// For {"a","b"} this gives "/a/b" when absolute and "a/b" otherwise; no parts give "/" or the
// empty string.
std::string JoinComponents(bool absolute, const std::vector<std::string_view>& parts) {
  std::string out = absolute ? std::string(1, kPathSeparator) : std::string();
  for (std::string_view part : parts) out = AppendComponent(out, part);
  return out;
}

}  // namespace

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool PathEntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string AppendComponent(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != kPathSeparator) out += kPathSeparator;
  out += name;
  return out;
}

// The loop runs one position past the end so the last component is flushed too; "\a//b\" gives
// {"a","b"}, as views into `path`.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string SpelledPath(std::string_view path) {
  const bool absolute = !path.empty() && IsPathSeparator(path[0]);
  return JoinComponents(absolute, SplitComponents(path));
}

PathResolution ResolvePath(std::string_view path, DirectoryListingCache& index) {
  const bool absolute = !path.empty() && IsPathSeparator(path[0]);
  const std::vector<std::string_view> parts = SplitComponents(path);
  const std::string exact = JoinComponents(absolute, parts);
  struct stat st {};
  // With no components, as for "" or "//", the answer is the root or the empty path, not found,
  // without touching the disk.
  if (parts.empty()) return {exact, false};
  // lstat, so a dangling link at the exact spelling counts as found.
  if (lstat(exact.c_str(), &st) == 0) return {exact, true};

  // The longest leading part that exists as spelled is its own resolution, so the
  // search starts below it; usually that is the parent of a new file.
  size_t known = parts.size() - 1;
  std::string out;
  bool haveDirStat = false;
  // For "/A/B/c" where only "/A" exists, "/A/B" fails and the loop stops at known 1 with out "/A",
  // its stat kept for the first lookup.
  for (; known > 0; --known) {
    out = JoinComponents(absolute, {parts.begin(), parts.begin() + static_cast<long>(known)});
    if (stat(out.c_str(), &st) == 0) {
      haveDirStat = true;
      break;
    }
  }
  // When no leading part exists, the search starts at the root, or at the current directory
  // spelled as the empty string.
  if (known == 0) out = absolute ? std::string(1, kPathSeparator) : std::string();

  PathResolution result;
  bool lookingUp = true;
  for (size_t i = known; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    std::string candidate = AppendComponent(out, part);
    // The whole path as spelled is known to be missing.
    const bool knownMissing = i == known && last;
    // Dot entries, components after a miss and components that exist as spelled are appended
    // unchanged; the lstat is skipped when the whole path is already known to be missing.
    if (!lookingUp || IsDotEntry(part) || (!knownMissing && PathEntryExists(candidate))) {
      result.found = lookingUp && last && (!IsDotEntry(part) || PathEntryExists(candidate));
      out = std::move(candidate);
      haveDirStat = false;
      continue;
    }
    // Only the first lookup can reuse the walk's stat; later directories are stat()ed here, "."
    // standing for an empty prefix. Without a stat the component counts as missing.
    if (!haveDirStat) haveDirStat = stat(out.empty() ? "." : out.c_str(), &st) == 0;
    std::optional<std::string> match;
    if (haveDirStat) match = index.Find(out, st, part);
    haveDirStat = false;
    if (match) {
      out = AppendComponent(out, *match);
      result.found = last;
    } else {
      // Nothing below a missing directory can exist either.
      out = std::move(candidate);
      lookingUp = false;
    }
  }
  result.path = std::move(out);
  return result;
}

// An empty spelling is not stat()ed; resolving it then answers not found.
bool StatResolvedPath(std::string_view path, DirectoryListingCache& index, struct stat& st) {
  const std::string exact = SpelledPath(path);
  if (!exact.empty() && stat(exact.c_str(), &st) == 0) return true;
  const PathResolution resolved = ResolvePath(path, index);
  return resolved.found && stat(resolved.path.c_str(), &st) == 0;
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) {
    Fail(ENOENT);
    return {};
  }
  std::string absolute;
  if (!IsPathSeparator(path[0])) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      FailErrno();
      return {};
    }
    absolute = std::string(cwd) + kPathSeparator;
  }
  return absolute.append(path);
}

// Folding is lexical, so ".." drops the previous name even when that name is a link, and ".." at
// the root is ignored: "/a/../../b" gives "/b".
std::string FoldDotComponents(std::string_view absolute) {
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  return JoinComponents(true, kept);
}

}  // namespace tavo
