/*
 * Lexical path helpers that read '\' and '/' as separators and write '/', plus an ordering of
 * texts by the numbers they hold; none of them touches the file system.
 */
#include "platform/paths.h"

#include "platform/text.h"

namespace tavo {
namespace {

// Numbers from this size on are clamped, so that the difference of
// two of them cannot overflow.
constexpr long long kNumberLimit = 1'000'000'000'000'000'000LL;

size_t SkipDigits(std::string_view text, size_t pos) {
  while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
  return pos;
}

size_t SkipNonDigits(std::string_view text, size_t pos) {
  while (pos < text.size() && !IsAsciiDigit(text[pos])) ++pos;
  return pos;
}

// The decimal number at `pos`; 0 when there is none.
long long NumberAt(std::string_view text, size_t pos) {
  long long value = 0;
  for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos) {
    // The check comes before multiplying: a value below 10^17, times 10 plus a digit, stays under
    // 10^18, so results never exceed kNumberLimit.
    if (value >= kNumberLimit / 10) return kNumberLimit;
    value = value * 10 + (text[pos] - '0');
  }
  return value;
}

size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

// The first character is copied even if it is a separator, and the run after it collapses on its
// own: "//srv//a" becomes "//srv/a".
std::string NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  if (path.empty()) return out;
  out += path[0];
  bool inSeparatorRun = false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) {
      if (!inSeparatorRun) out += kPathSeparator;
      inSeparatorRun = true;
    } else {
      out += path[i];
      inSeparatorRun = false;
    }
  }
  return out;
}

// Steps through both texts' numbers in pairs and stops at the first pair that differs or when `a`
// runs out, where b's next number (0 if none) decides: for "2009-01-15" and "2009-02-01", 2009
// ties, then 1 − 2 gives −1.
long long CompareNumberRuns(std::string_view a, std::string_view b) {
  size_t pa = SkipNonDigits(a, 0);
  size_t pb = SkipNonDigits(b, 0);
  for (;;) {
    const long long na = NumberAt(a, pa);
    const long long nb = NumberAt(b, pb);
    if (na != nb || pa >= a.size()) return na - nb;
    pa = SkipNonDigits(a, SkipDigits(a, pa));
    pb = SkipNonDigits(b, SkipDigits(b, pb));
  }
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !IsPathSeparator(out.back())) out += kPathSeparator;
  out += name;
  return out;
}

std::string FileNameOf(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string DirectoryOf(std::string_view path) {
  const size_t sep = LastSeparator(path);
  if (sep == std::string_view::npos) return {};
  // The parent of an entry of the root is the root, not nothing.
  if (sep == 0) return std::string(1, kPathSeparator);
  return std::string(path.substr(0, sep));
}

// Only the file name is searched, so "d.x/file" has no extension and ".profile" answers itself.
std::string ExtensionOf(std::string_view path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// "///" gives "/", and an empty path stays empty.
std::string StripTrailingSeparators(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && IsPathSeparator(path[end - 1])) --end;
  return std::string(path.substr(0, end));
}

}  // namespace tavo
