// Export dates come from config.xml and from version files inside cabinets: any two
// texts must compare without overflow, and the comparison must keep its rules.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Numbers are clamped below this, so no difference can overflow.
constexpr long long kLimit = 1'000'000'000'000'000'000LL;

[[noreturn]] void Fail(std::string_view what, std::string_view a, std::string_view b) {
  tavo::fuzz::Fail("number_runs", tavo::fuzz::AboutTexts(what, "a", a, "b", b));
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!tavo::IsAsciiDigit(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // a NUL b
  const auto texts = tavo::fuzz::SplitAtNul(data, size);
  if (!texts) return 0;
  const auto [a, b] = *texts;

  const long long ab = tavo::CompareNumberRuns(a, b);
  if (ab <= -kLimit - 1 || ab >= kLimit + 1) Fail("the answer leaves the clamped range", a, b);
  if (tavo::CompareNumberRuns(a, a) != 0) Fail("a text differs from itself", a, a);
  if (tavo::CompareNumberRuns(b, b) != 0) Fail("a text differs from itself", b, b);

  // Two plain numbers compare as numbers: the answer is their difference.
  if (!a.empty() && !b.empty() && a.size() <= 17 && b.size() <= 17 && AllDigits(a) &&
      AllDigits(b)) {
    const long long difference = std::stoll(std::string(a)) - std::stoll(std::string(b));
    if (ab != difference) Fail("two numbers do not compare by their difference", a, b);
  }
  // Only digits count: what stands between the numbers does not.
  std::string aDashed;
  for (char c : a) aDashed += tavo::IsAsciiDigit(c) ? c : '-';
  if (tavo::CompareNumberRuns(aDashed, b) != ab) {
    Fail("the separators between the numbers change the answer", a, b);
  }
  return 0;
}
