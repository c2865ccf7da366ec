// Export dates come from config.xml and from version files inside cabinets: any two
// texts must compare without overflow, and the comparison must keep its rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Numbers are clamped below this, so no difference can overflow.
constexpr long long kLimit = 1'000'000'000'000'000'000LL;

[[noreturn]] void Fail(std::string_view what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "number_runs fuzz: %.*s\na: \"%s\"\nb: \"%s\"\n",
               static_cast<int>(what.size()), what.data(), tavo::PrintableText(a).c_str(),
               tavo::PrintableText(b).c_str());
  std::abort();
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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view a = input.substr(0, split);
  const std::string_view b = input.substr(split + 1);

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
