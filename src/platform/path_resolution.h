#pragma once
// Paths looked up as Windows looks them up: each component matched without regard to
// ASCII case against the directory's entries, the spelling on disk winning. Lexical
// helpers for the file system's paths come with it.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_listing_cache.h"

namespace tavo {

bool IsDotEntry(std::string_view name);
// Something (even a dangling link) is at `path`.
bool PathEntryExists(const std::string& path);
// `dir` and `name` with one separator between them; `name` alone for an empty `dir`.
std::string AppendComponent(const std::string& dir, std::string_view name);
// The components of a path split at both kinds of separator; empty ones dropped.
std::vector<std::string_view> SplitComponents(std::string_view path);
// The path as spelled, with native separators; its own resolution whenever it exists.
std::string SpelledPath(std::string_view path);

struct PathResolution {
  std::string path;
  bool found = false;  // an entry existed at `path` when it was resolved
};
// The path on disk that `path` names, matching missing components without regard to
// case through `index`; below the first component that matches nothing, the rest is
// kept as spelled (found is false then).
PathResolution ResolvePath(std::string_view path, DirectoryListingCache& index);
// stat() of the resolved path. The path as spelled comes first: when it exists it
// is its own resolution.
bool StatResolvedPath(std::string_view path, DirectoryListingCache& index, struct stat& st);

// The path prefixed with the current directory unless it is absolute; empty on
// failure (LastError set).
std::string AbsolutePath(std::string_view path);
// Lexically folds "." and ".." of an absolute path.
std::string FoldDotComponents(std::string_view absolute);

}  // namespace tavo
