#pragma once
// Text helpers. Text is UTF-8 in std::string; UTF-16 only where a format demands it.
#include <string>
#include <string_view>

namespace tavo {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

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

}  // namespace tavo
