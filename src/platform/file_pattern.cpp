#include "platform/file_system.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Windows wildcard matching: '*' any run, '?' one character, ASCII case ignored.
bool MatchWildcards(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchFilePattern(std::string_view pattern, std::string_view name) {
  if (MatchWildcards(pattern, name)) return true;
  // As on Windows, a trailing ".*" also matches a name without an extension, so
  // "*.*" matches every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchWildcards(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace tavo
