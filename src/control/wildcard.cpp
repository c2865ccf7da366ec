#include <optional>
#include <vector>

#include "control/control_xml.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

struct Range {
  unsigned char low;
  unsigned char high;
};

// One element of a pattern: a star, a question mark, a set, or a literal.
struct PatternElement {
  enum class Kind { kStar, kAny, kSet, kLiteral };
  Kind kind = Kind::kLiteral;
  char literal = 0;
  std::vector<Range> ranges;  // kSet; empty matches nothing

  static PatternElement Of(Kind kind, char literal = 0) {
    PatternElement element;
    element.kind = kind;
    element.literal = literal;
    return element;
  }
};

unsigned char Fold(char c) { return static_cast<unsigned char>(AsciiLower(c)); }

// Parses "[...]" starting after the '['; answers the position after the ']', or
// nullopt for a '-' right before the ']' or a missing ']'.
std::optional<size_t> ParseSet(std::string_view pattern, size_t pos, PatternElement& set) {
  unsigned char previous = 0;  // a leading '-' ranges from the lowest character
  while (pos < pattern.size() && pattern[pos] != ']') {
    if (pattern[pos] == '-') {
      if (pos + 1 >= pattern.size() || pattern[pos + 1] == ']') return std::nullopt;
      const unsigned char high = Fold(pattern[pos + 1]);
      set.ranges.push_back({previous, high});
      previous = high;
      pos += 2;
    } else {
      previous = Fold(pattern[pos]);
      set.ranges.push_back({previous, previous});
      ++pos;
    }
  }
  if (pos >= pattern.size()) return std::nullopt;
  return pos + 1;
}

std::optional<std::vector<PatternElement>> ParsePattern(std::string_view pattern) {
  std::vector<PatternElement> elements;
  for (size_t pos = 0; pos < pattern.size();) {
    const char c = pattern[pos];
    if (c == '*') {
      elements.push_back(PatternElement::Of(PatternElement::Kind::kStar));
      ++pos;
    } else if (c == '?') {
      elements.push_back(PatternElement::Of(PatternElement::Kind::kAny));
      ++pos;
    } else if (c == '[') {
      PatternElement set = PatternElement::Of(PatternElement::Kind::kSet);
      const std::optional<size_t> next = ParseSet(pattern, pos + 1, set);
      if (!next) return std::nullopt;
      elements.push_back(std::move(set));
      pos = *next;
    } else {
      elements.push_back(PatternElement::Of(PatternElement::Kind::kLiteral, c));
      ++pos;
    }
  }
  return elements;
}

bool MatchesOne(const PatternElement& element, char c) {
  switch (element.kind) {
    case PatternElement::Kind::kAny:
      return true;
    case PatternElement::Kind::kLiteral:
      // Control files write '\' where our paths have '/': either separator
      // stands for both.
      return Fold(element.literal) == Fold(c) ||
             (IsPathSeparator(element.literal) && IsPathSeparator(c));
    case PatternElement::Kind::kSet:
      for (const Range& range : element.ranges) {
        if (Fold(c) >= range.low && Fold(c) <= range.high) return true;
      }
      return false;
    case PatternElement::Kind::kStar:
      break;
  }
  return false;
}

}  // namespace

bool CControlXml::MatchWildcard(std::string_view name, std::string_view pattern) {
  const std::optional<std::vector<PatternElement>> parsed = ParsePattern(pattern);
  if (!parsed) return false;
  const std::vector<PatternElement>& elements = *parsed;
  // Greedy match that backtracks to the last star only: enough, since a star
  // absorbs any run.
  size_t n = 0;
  size_t p = 0;
  std::optional<size_t> starElement;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < elements.size() && elements[p].kind == PatternElement::Kind::kStar) {
      starElement = p++;
      starName = n;
    } else if (p < elements.size() && MatchesOne(elements[p], name[n])) {
      ++p;
      ++n;
    } else if (starElement) {
      p = *starElement + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < elements.size() && elements[p].kind == PatternElement::Kind::kStar) ++p;
  return p == elements.size();
}

}  // namespace tavo
