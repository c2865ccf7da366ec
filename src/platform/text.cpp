/*
 * Converts text between UTF-8 and UTF-16, and between UTF-8 and a form with one surrogate per
 * encoded unit, and adds ASCII case, trimming, splitting, number and printf helpers. DecodeUtf8
 * and AppendUtf8 carry every conversion, as well as CharacterAt, which PrintableText uses to judge
 * each character. Each decode step advances a position that the caller holds. Bytes that are not
 * well-formed UTF-8 become either U+FFFD or a lone surrogate whose low byte is that byte, and the
 * reverse conversions turn such surrogates back into bytes. No function keeps state between calls.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <limits>

namespace tavo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// What DecodeUtf8 answers for bytes that are not well-formed UTF-8; no code point.
constexpr char32_t kIllFormed = 0x110000;
// Lone surrogates that stand for the bytes 0x80 to 0xFF that are not UTF-8.
constexpr char32_t kByteSurrogates = 0xDC00;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at `pos` and advances past it. An ill-formed sequence
// yields kIllFormed and consumes its maximal well-formed prefix (at least one byte),
// the way most decoders do, so that one bad byte never swallows good text.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  // pos must be below text.size(); only the continuation bytes are bounds-checked.
  const auto lead = static_cast<unsigned char>(text[pos]);
  ++pos;
  if (lead < 0x80) return lead;

  int extra = 0;
  char32_t cp = 0;
  unsigned char lowest = 0x80;
  unsigned char highest = 0xBF;
  // C0, C1, F5 to FF and stray continuation bytes fall to the ill-formed branch, which consumes
  // only the lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lowest = 0xA0;   // overlong
    if (lead == 0xED) highest = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lowest = 0x90;   // overlong
    if (lead == 0xF4) highest = 0x8F;  // above U+10FFFF
  } else {
    return kIllFormed;
  }

  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size()) return kIllFormed;
    const auto c = static_cast<unsigned char>(text[pos]);
    // For the other leads, the first byte's range stays 80 to BF, the same test as IsContinuation.
    // Example: E0 80 fails here with only E0 consumed, so 80 is decoded next as its own ill-formed
    // byte.
    const bool inRange = i == 0 ? (c >= lowest && c <= highest) : IsContinuation(c);
    if (!inRange) return kIllFormed;
    // Example: C3 A9 starts from 0x03 and gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
    ++pos;
  }
  return cp;
}

// Writes the shortest form for cp's size band. Callers pass nothing above U+10FFFF, and the lone
// surrogates they pass take three bytes like any value below 0x10000.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Counts space as well as every byte below it; bytes from 0x7F up are kept.
bool IsControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// Calls `use` with every piece of `text` between any of `separators`, empty ones too.
template <typename Use>
void ForEachPiece(std::string_view text, std::string_view separators, Use use) {
  size_t start = 0;
  // The <= lets a trailing separator, or empty text, yield a final empty piece: "a,b," split at
  // "," gives "a", "b", "".
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    use(text.substr(start, end - start));
    start = end + 1;
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsByteSurrogate(char16_t c) { return c >= kByteSurrogates + 0x80 && c <= kByteSurrogates + 0xFF; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text, NotUtf8 bytes) {
  std::u16string out;
  // Each UTF-16 unit needs at least one input byte, so the byte count bounds the output length.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(text, pos);
    // The rejected bytes are all 0x80 or above, so each lands in U+DC80 to U+DCFF: a lone E9
    // becomes U+DCE9.
    if (cp == kIllFormed && bytes == NotUtf8::kKeepBytes) {
      for (const char byte : text.substr(start, pos - start)) {
        out += static_cast<char16_t>(kByteSurrogates + static_cast<unsigned char>(byte));
      }
    } else if (cp == kIllFormed) {
      out += static_cast<char16_t>(kReplacement);
    } else if (cp >= 0x10000) {
      // Example: U+1F600 gives v = 0xF600, then the units 0xD83D and 0xDE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, NotUtf8 bytes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The pair test comes first, so a low unit right after a high one is always joined to it.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (bytes == NotUtf8::kKeepBytes && IsByteSurrogate(c)) {
      // U+DCE9 minus the base gives the byte E9 back.
      out += static_cast<char>(c - kByteSurrogates);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string KeepBytesAsSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    // Well-formed sequences are copied byte for byte.
    if (DecodeUtf8(text, pos) != kIllFormed) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    for (const char byte : text.substr(start, pos - start)) {
      // E9 becomes U+DCE9, written ED B3 A9, which CesuToUtf8 turns back into E9.
      AppendUtf8(out, kByteSurrogates + static_cast<unsigned char>(byte));
    }
  }
  return out;
}

std::string CesuToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The code unit of the surrogate encoded at `i`, or 0 when there is none.
  auto surrogateAt = [&](size_t i) -> char16_t {
    // Accepts only ED, then A0 to BF, then a continuation byte, all inside text: the three-byte
    // form of D800 to DFFF. Example: ED B3 A9 gives 0xD000 | (0x33 << 6) | 0x29 = 0xDCE9.
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xED ||
        static_cast<unsigned char>(text[i + 1]) < 0xA0 ||
        static_cast<unsigned char>(text[i + 1]) > 0xBF || !IsContinuation(text[i + 2])) {
      return 0;
    }
    return static_cast<char16_t>(0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                 (static_cast<unsigned char>(text[i + 2]) & 0x3F));
  };
  for (size_t i = 0; i < text.size();) {
    const char16_t first = surrogateAt(i);
    // A pair consumes both three-byte halves; a high surrogate without a low one after it is
    // copied byte by byte by the last branch.
    const char16_t second = first != 0 ? surrogateAt(i + 3) : 0;
    if (IsHighSurrogate(first) && IsLowSurrogate(second)) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
                          (static_cast<char32_t>(second) - 0xDC00));
      i += 6;
    } else if (IsByteSurrogate(first)) {
      out += static_cast<char>(first - kByteSurrogates);
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// pos must lie inside text; length is at least one, so stepping by it always advances.
TextCharacter CharacterAt(std::string_view text, size_t pos) {
  size_t end = pos;
  const char32_t cp = DecodeUtf8(text, end);
  const bool illFormed = cp == kIllFormed;
  const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  return {end - pos, illFormed || control};
}

std::string PrintableText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const TextCharacter c = CharacterAt(text, pos);
    // All bytes of one character share its verdict: a tab prints as \x09 and a lone C3 as \xc3.
    for (const char byte : text.substr(pos, c.length)) {
      if (!c.unprintable) {
        out += byte;
        continue;
      }
      const auto value = static_cast<unsigned char>(byte);
      out += "\\x";
      out += kDigits[value >> 4];
      out += kDigits[value & 0xF];
    }
    pos += c.length;
  }
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  // Bytes compare unsigned after lowering: "abc" against "ABD" answers -1, and "ab" against "ABC"
  // answers -1 through the length rule below.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || IsAsciiAlpha(c); }

// Bytes of multi-byte UTF-8 characters are all above 0x7F, so they are never trimmed.
std::string TrimControl(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsControl(text[begin])) ++begin;
  while (end > begin && IsControl(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string_view SkipLeadingControl(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsControl(text[begin])) ++begin;
  return text.substr(begin);
}

std::string_view TrimAnyOf(std::string_view text, std::string_view characters) {
  const size_t first = text.find_first_not_of(characters);
  // Empty text, or text made only of those characters, answers an empty view.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // When nothing is found, end is npos and substr clamps the count, so the last piece runs to
    // the end.
    pieces.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    // The search resumes after the whole separator: "aaa" split at "aa" gives "" and "a".
    start = end + separator.size();
  }
}

std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  ForEachPiece(text, separators, [&](std::string_view piece) {
    if (!piece.empty()) pieces.emplace_back(piece);
  });
  return pieces;
}

std::vector<std::string> SplitTrimmed(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  ForEachPiece(text, separators, [&](std::string_view piece) {
    // A piece made only of blanks trims to empty and is dropped.
    std::string trimmed = TrimControl(piece);
    if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
  });
  return pieces;
}

std::string JoinWith(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

int64_t LeadingNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Reading stops once value reaches kLimit; below it, value * 10 + 9 fits in int64_t, so neither
  // the sum nor the negation overflows. Example: "  -42x" answers -42.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 9;
  int64_t value = 0;
  for (; pos < text.size() && IsAsciiDigit(text[pos]) && value < kLimit; ++pos) {
    value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

int32_t LeadingInt(std::string_view text) {
  // Example: "3000000000" gives 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(LeadingNumber(text),
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string FormatPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The sizing call consumes args, so the writing call needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // A negative length from a format error leaves the string empty; otherwise the size passed makes
  // room for the null that vsnprintf writes at text[size()].
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}


}  // namespace tavo
