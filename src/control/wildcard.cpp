#include <optional>
#include <string>
#include <vector>

#include "control/control_xml.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Names and patterns are matched as the UTF-16 text they are on the original
// platform, so that '?' and a set stand for one character, not one UTF-8 byte.
using Unit = char16_t;

struct Range {
  Unit low;
  Unit high;
};

// One element of a pattern: a star, a question mark, a set, or a literal.
struct PatternElement {
  enum class Kind { kStar, kAny, kSet, kLiteral };
  Kind kind = Kind::kLiteral;
  Unit literal = 0;
  std::vector<Range> ranges;  // kSet; empty matches nothing

  static PatternElement Of(Kind kind, Unit literal = 0) {
    PatternElement element;
    element.kind = kind;
    element.literal = literal;
    return element;
  }
};

Unit Fold(Unit c) { return c >= u'A' && c <= u'Z' ? static_cast<Unit>(c - u'A' + u'a') : c; }
Unit Unfold(Unit c) { return c >= u'a' && c <= u'z' ? static_cast<Unit>(c - u'a' + u'A') : c; }

bool IsSeparator(Unit c) { return c < 0x80 && IsPathSeparator(static_cast<char>(c)); }

// Parses "[...]" starting after the '['; answers the position after the ']', or
// nullopt for a '-' right before the ']' or a missing ']'. Ranges keep their ends as
// written: folding them first would turn [A-z] into [a-z] and lose "_" and the others
// between "Z" and "a".
std::optional<size_t> ParseSet(std::u16string_view pattern, size_t pos, PatternElement& set) {
  Unit previous = 0;  // a leading '-' ranges from the lowest character
  while (pos < pattern.size() && pattern[pos] != ']') {
    if (pattern[pos] == '-') {
      if (pos + 1 >= pattern.size() || pattern[pos + 1] == ']') return std::nullopt;
      const Unit high = pattern[pos + 1];
      set.ranges.push_back({previous, high});
      previous = high;
      pos += 2;
    } else {
      previous = pattern[pos];
      set.ranges.push_back({previous, previous});
      ++pos;
    }
  }
  if (pos >= pattern.size()) return std::nullopt;
  return pos + 1;
}

std::optional<std::vector<PatternElement>> ParsePattern(std::u16string_view pattern) {
  std::vector<PatternElement> elements;
  for (size_t pos = 0; pos < pattern.size();) {
    const Unit c = pattern[pos];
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

bool InRange(const Range& range, Unit c) { return c >= range.low && c <= range.high; }

bool MatchesOne(const PatternElement& element, Unit c) {
  switch (element.kind) {
    case PatternElement::Kind::kAny:
      return true;
    case PatternElement::Kind::kLiteral:
      // Control files write '\' where our paths have '/': either separator
      // stands for both.
      return Fold(element.literal) == Fold(c) ||
             (IsSeparator(element.literal) && IsSeparator(c));
    case PatternElement::Kind::kSet:
      for (const Range& range : element.ranges) {
        if (InRange(range, c) || InRange(range, Fold(c)) || InRange(range, Unfold(c))) {
          return true;
        }
      }
      return false;
    case PatternElement::Kind::kStar:
      break;
  }
  return false;
}

}  // namespace

bool CControlXml::MatchWildcard(std::string_view nameText, std::string_view pattern) {
  // A byte that is not UTF-8 stays a character of its own: two Latin-1 names that
  // differ must not both turn into U+FFFD and match.
  const std::optional<std::vector<PatternElement>> parsed =
      ParsePattern(Utf8ToUtf16(pattern, NotUtf8::kKeepBytes));
  if (!parsed) return false;
  const std::vector<PatternElement>& elements = *parsed;
  const std::u16string name = Utf8ToUtf16(nameText, NotUtf8::kKeepBytes);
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
