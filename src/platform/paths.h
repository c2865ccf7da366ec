#pragma once
// Path helpers. Paths from outside may use '\' or '/' as separators; we build with '/'.
#include <string>
#include <string_view>

namespace tavo {

inline constexpr char kPathSeparator = '/';

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Keeps the first character as it is and turns every later run of '/' and '\'
// into one native separator (so a leading "\\" of a network path survives).
std::string NormalizePath(std::string_view path);

// Compares two texts by their successive decimal numbers; a missing number counts
// as 0. Negative, zero or positive like strcmp. "2009-01-15 10:00" < "2009-02-01".
long long CompareNumberRuns(std::string_view a, std::string_view b);

// Joins with one native separator between the parts (none added when `dir` is
// empty or already ends with a separator).
std::string JoinPath(std::string_view dir, std::string_view name);

// Text after the last separator (either kind).
std::string FileNameOf(std::string_view path);
// Text before the last separator, without it; empty when there is none; "/" for
// an entry of the root ("/x").
std::string DirectoryOf(std::string_view path);
// Extension of the file name including its dot (".cab"); empty when there is none.
std::string ExtensionOf(std::string_view path);
// Removes trailing separators (never the first character).
std::string StripTrailingSeparators(std::string_view path);

}  // namespace tavo
