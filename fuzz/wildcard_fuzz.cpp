// Item filters and file-list patterns come from the control file: any pattern must
// answer, in time, and agree with the rules a plain matcher of '*' and '?' follows.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/control_xml.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

[[noreturn]] void Fail(std::string_view what, std::string_view name, std::string_view pattern) {
  tavo::fuzz::Fail("wildcard", tavo::fuzz::AboutTexts(what, "name", name, "pattern", pattern));
}

bool Match(std::string_view name, std::string_view pattern) {
  return tavo::CControlXml::MatchWildcard(name, pattern);
}

// The pattern that matches exactly `name`: each special character in a set of its own.
std::string Literal(std::string_view name) {
  std::string pattern;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  return c == u'\\' ? u'/' : c;
}

// The reference for patterns without sets, on UTF-16 units as the matcher counts
// them: can pattern[0..p) match name[0..n)? One row per pattern element.
bool PlainMatch(std::u16string_view name, std::u16string_view pattern) {
  std::vector<bool> row(name.size() + 1, false);
  row[0] = true;
  for (char16_t element : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    for (size_t n = 0; n <= name.size(); ++n) {
      if (element == u'*') {
        next[n] = row[n] || (n > 0 && next[n - 1]);
      } else if (n > 0 && row[n - 1]) {
        next[n] = element == u'?' || Fold(element) == Fold(name[n - 1]);
      }
    }
    row = std::move(next);
  }
  return row[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // name NUL pattern
  const auto texts = tavo::fuzz::SplitAtNul(data, size);
  if (!texts) return 0;
  const auto [name, pattern] = *texts;

  const bool matched = Match(name, pattern);
  if (Match(tavo::AsciiUpper(name), pattern) != matched ||
      Match(tavo::AsciiLower(name), pattern) != matched) {
    Fail("the answer depends on the case of the name", name, pattern);
  }
  if (matched && !Match(name, "*" + std::string(pattern))) {
    Fail("a leading star loses a match", name, pattern);
  }
  if (!Match(name, Literal(name))) Fail("a name does not match itself", name, pattern);
  if (!Match(name, "*")) Fail("a star does not match everything", name, pattern);

  if (pattern.find('[') == std::string_view::npos) {
    if (PlainMatch(tavo::Utf8ToUtf16(name, tavo::NotUtf8::kKeepBytes),
                   tavo::Utf8ToUtf16(pattern, tavo::NotUtf8::kKeepBytes)) != matched) {
      Fail(matched ? "matched, the reference does not" : "no match, the reference matches", name,
           pattern);
    }
  }
  return 0;
}
