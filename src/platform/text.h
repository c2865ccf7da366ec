#pragma once
// Text helpers. Text is UTF-8 in std::string; UTF-16 only where a format demands it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// What becomes of bytes that are not UTF-8 on their way to UTF-16 and back.
// kReplace: each ill-formed sequence becomes U+FFFD, and so does an unpaired surrogate.
// kKeepBytes: each such byte (0x80 to 0xFF) becomes the lone surrogate U+DC80 to
// U+DCFF, and such a surrogate becomes its byte again, so that a name in an 8-bit
// encoding (a Latin-1 mount, say) comes back byte for byte. Other unpaired
// surrogates still become U+FFFD.
enum class NotUtf8 { kReplace, kKeepBytes };
std::u16string Utf8ToUtf16(std::string_view text, NotUtf8 bytes = NotUtf8::kReplace);
std::string Utf16ToUtf8(std::u16string_view text, NotUtf8 bytes = NotUtf8::kReplace);

// For an interpreter that holds text as CESU-8 (each UTF-16 unit encoded on its own):
// `text` with every byte that is not part of well-formed UTF-8 written as its lone
// surrogate, as kKeepBytes does.
std::string KeepBytesAsSurrogates(std::string_view text);
// Such text back to UTF-8: surrogate pairs joined into one character, the lone
// surrogates U+DC80 to U+DCFF turned into their bytes; everything else as it is.
std::string CesuToUtf8(std::string_view text);

// The character that starts at text[pos]: how many bytes it spans, and whether it
// is one that a terminal or a line of a text file cannot take as it is: a control
// character (U+0000 to U+001F, U+007F to U+009F) or a byte that is not part of
// well-formed UTF-8 (such a run is reported as unprintable as a whole).
struct TextCharacter {
  size_t length = 1;
  bool unprintable = false;
};
TextCharacter CharacterAt(std::string_view text, size_t pos);
// `text` with every byte of its unprintable characters shown as \xHH, for a
// terminal or a log line. Not reversible: a backslash stays as it is.
std::string PrintableText(std::string_view text);

char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// ASCII case folding only; other bytes compare as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);  // <0, 0, >0
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

bool IsAsciiAlnum(char c);
bool IsAsciiDigit(char c);
bool IsAsciiAlpha(char c);

// Removes characters with codes up to 32 from both ends.
std::string TrimControl(std::string_view text);
// `text` without the characters with codes up to 32 at its start.
std::string_view SkipLeadingControl(std::string_view text);
// `text` without any of `characters` at either end.
std::string_view TrimAnyOf(std::string_view text, std::string_view characters);

// The pieces of `text` between occurrences of `separator` (not empty), empty
// pieces included: "a;;b" gives "a", "", "b" and "" gives one empty piece.
std::vector<std::string> SplitAt(std::string_view text, std::string_view separator);
// The pieces of `text` between any of `separators`; empty pieces are dropped.
std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separators);
// As SplitNonEmpty, each piece trimmed as TrimControl does before it is judged.
std::vector<std::string> SplitTrimmed(std::string_view text, std::string_view separators);
// The pieces with `separator` between each two of them.
std::string JoinWith(const std::vector<std::string>& pieces, std::string_view separator);

// The number a text starts with, the way C's atol reads it: white space (space,
// tab to CR), an optional sign and digits; 0 when there are no digits. Digits that
// would overflow are not read.
int64_t LeadingNumber(std::string_view text);
// LeadingNumber saturated to 32 bits, the way C's atoi reads an int.
int32_t LeadingInt(std::string_view text);

// printf into a string.
std::string FormatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavo
