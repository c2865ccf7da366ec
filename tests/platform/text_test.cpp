#include "platform/text.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

struct Utf8Case {
  std::string utf8;
  std::u16string utf16;
};

class Utf8RoundTrip : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8RoundTrip, ConvertsBothWays) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(Utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Utf8RoundTrip,
    ::testing::Values(Utf8Case{"", u""}, Utf8Case{"CD1", u"CD1"},
                      Utf8Case{"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
                      Utf8Case{"\xE2\x82\xAC 5", u"\u20AC 5"},
                      Utf8Case{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      Utf8Case{std::string("a\0b", 3), std::u16string(u"a\0b", 3)}));

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xE2\x82", u"a\uFFFD"},                 // truncated sequence: one replacement
      {"\xE2\x82" "b", u"\uFFFD" "b"},           // good text after it survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},             // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80x", u"\uFFFDx"},                     // stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.input;
}

TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");
}

TEST(Text, CaseFoldingTouchesAsciiLettersOnly) {
  EXPECT_EQ(AsciiLower("HS2._.DE.CAB"), "hs2._.de.cab");
  EXPECT_EQ(AsciiUpper("wi._.de.cab"), "WI._.DE.CAB");
  // German umlauts in UTF-8 stay as they are.
  EXPECT_EQ(AsciiLower("\xC3\x84" "B"), "\xC3\x84" "b");
  EXPECT_FALSE(EqualsNoCase("\xC3\x84", "\xC3\xA4"));
}

TEST(Text, ComparesIgnoringAsciiCase) {
  EXPECT_TRUE(EqualsNoCase("Log", "LOG"));
  EXPECT_FALSE(EqualsNoCase("Log", "Logs"));
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_GT(CompareNoCase("Z", "a"), 0);
  // Bytes above 127 order after ASCII, as unsigned values.
  EXPECT_GT(CompareNoCase("\xC3", "z"), 0);
}

TEST(Text, PrefixAndSuffixIgnoreCase) {
  EXPECT_TRUE(StartsWithNoCase("de-DE", "DE"));
  EXPECT_FALSE(StartsWithNoCase("d", "de"));
  EXPECT_TRUE(EndsWithNoCase("HS2._.DE.CAB", ".cab"));
  EXPECT_FALSE(EndsWithNoCase("cab", ".cab"));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
}

TEST(Text, TrimControlRemovesCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimControl(" \t\r\n 2009-01-15 10:00\x01\x1F "), "2009-01-15 10:00");
  EXPECT_EQ(TrimControl("\x7F" "a\x7F"), "\x7F" "a\x7F");
  EXPECT_EQ(TrimControl("\xC3\xA4 "), "\xC3\xA4");
  EXPECT_EQ(TrimControl(" \n "), "");
  EXPECT_EQ(TrimControl(std::string("\0a\0", 3)), "a");
}

}  // namespace
}  // namespace tavo
