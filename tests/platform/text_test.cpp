/*
 * Checks the text helpers. UTF-8/UTF-16 conversion either replaces bad input with U+FFFD or keeps
 * undecodable bytes as lone surrogates that survive CESU-8. Also covered: a printable form for
 * messages, ASCII-only case folding and comparison, trimming, three splitting variants that differ
 * in how they treat separators and empty pieces, joining, and atol/atoi-style number reading. The
 * tests share no state.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The string literals are split so that "e" is not read as part of the preceding hex escape. The
// NUL case uses explicit lengths, so the conversion must carry on past the NUL.
INSTANTIATE_TEST_SUITE_P(Text, Utf8RoundTrip,
                         ::testing::Values(Utf8Case{"", u""}, Utf8Case{"CD1", u"CD1"},
                                           Utf8Case{"Gr\xC3\xBC\xC3\x9F"
                                                    "e",
                                                    u"Gr\u00FC\u00DFe"},
                                           Utf8Case{"\xE2\x82\xAC 5", u"\u20AC 5"},
                                           Utf8Case{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                                           Utf8Case{std::string("a\0b", 3),
                                                    std::u16string(u"a\0b", 3)}));

// A valid prefix that is cut short gives one U+FFFD. A sequence that goes wrong at its second byte
// (overlong, surrogate, above U+10FFFF) gives one U+FFFD per byte.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xE2\x82", u"a\uFFFD"},  // truncated sequence: one replacement
      {"\xE2\x82"
       "b",
       u"\uFFFD"
       "b"},                                              // good text after it survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80x", u"\uFFFDx"},                              // stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.input;
}

// A high surrogate followed by a non-surrogate, a lone low surrogate, and a high surrogate at the
// end each become EF BF BD, which is U+FFFD in UTF-8.
TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");
}

// Bytes that are not UTF-8 cross to UTF-16, and to the interpreter's CESU-8, as lone
// surrogates U+DC80..U+DCFF and come back as the same bytes.
TEST(Text, BytesThatAreNotUtf8AreKeptThroughUtf16AndCesu8) {
  // Each undecodable byte b maps to U+DC00 + b. For example, 0xE4 becomes U+DCE4, written in
  // CESU-8 as ED B3 A4. Valid sequences, such as the four-byte emoji, pass through unchanged.
  struct Case {
    std::string bytes;
    std::u16string utf16;
    std::string cesu;
  } cases[] = {
      {"Datentr\xE4ger", u"Datentr\xDCE4ger", "Datentr\xED\xB3\xA4ger"},
      {"a\xE2\x82", u"a\xDCE2\xDC82", "a\xED\xB3\xA2\xED\xB2\x82"},  // truncated sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF", "\xED\xB3\x80\xED\xB2\xAF"},         // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", "\xED\xB3\xAD\xED\xB2\xA0\xED\xB2\x80"},
      {"Gr\xC3\xBC\xC3\x9F\xFF", u"Gr\u00FC\u00DF\xDCFF", "Gr\xC3\xBC\xC3\x9F\xED\xB3\xBF"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // Raw bytes in failure messages may not display, so they are shown through PrintableText.
    const std::string shown = PrintableText(c.bytes);
    EXPECT_EQ(Utf8ToUtf16(c.bytes, NotUtf8::kKeepBytes), c.utf16) << shown;
    EXPECT_EQ(Utf16ToUtf8(c.utf16, NotUtf8::kKeepBytes), c.bytes) << shown;
    EXPECT_EQ(KeepBytesAsSurrogates(c.bytes), c.cesu) << shown;
    EXPECT_EQ(CesuToUtf8(c.cesu), c.bytes) << shown;
  }
}

TEST(Text, Cesu8PairsBecomeOneCharacterAndOtherLoneSurrogatesStay) {
  // The CESU-8 surrogate pair ED A0 BD, ED B8 80 is joined into the single four-byte UTF-8
  // character.
  EXPECT_EQ(CesuToUtf8("\xED\xA0\xBD\xED\xB8\x80"), "\xF0\x9F\x98\x80");
  // U+DC00 stands for no byte: it is left as the interpreter wrote it.
  EXPECT_EQ(CesuToUtf8("x\xED\xB0\x80"), "x\xED\xB0\x80");
  // U+DC00 and U+DC7F lie below U+DC80, so they stand for no byte. Utf16ToUtf8 replaces them with
  // U+FFFD, unlike CesuToUtf8 above.
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xDC7F", NotUtf8::kKeepBytes), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, PrintableTextShowsControlCharactersAndBadBytesAsHex) {
  // Codes below 0x20, 0x7F, the C1 range encoded as C2 80..C2 9F, and each invalid byte appear as
  // lowercase \xNN. Backslash, quotes, U+00A0 and U+FFFD stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \\ \"text\" Grüße ✓ \xF0\x9F\x98\x80", "plain \\ \"text\" Grüße ✓ \xF0\x9F\x98\x80"},
      {"a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"c1 \xC2\x85 \xC2\x9F \xC2\xA0", "c1 \\xc2\\x85 \\xc2\\x9f \xC2\xA0"},
      {"bad \xFF \xC3 \xE2\x82", "bad \\xff \\xc3 \\xe2\\x82"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      {"replacement \xEF\xBF\xBD", "replacement \xEF\xBF\xBD"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(PrintableText(text), shown) << shown;
}

TEST(Text, CaseFoldingTouchesAsciiLettersOnly) {
  // Digits, dots and underscores are untouched; only A-Z and a-z change case.
  EXPECT_EQ(AsciiLower("HS2._.DE.CAB"), "hs2._.de.cab");
  EXPECT_EQ(AsciiUpper("wi._.de.cab"), "WI._.DE.CAB");
  // German umlauts in UTF-8 stay as they are.
  EXPECT_EQ(AsciiLower("\xC3\x84"
                       "B"),
            "\xC3\x84"
            "b");
  EXPECT_FALSE(EqualsNoCase("\xC3\x84", "\xC3\xA4"));
}

// Comparison happens after folding, so "Z" orders as "z", after "a". A shorter string that is a
// prefix of the other orders first ("ab" < "ABC").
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

// An empty prefix matches anything. A prefix longer than the text does not match.
TEST(Text, PrefixAndSuffixIgnoreCase) {
  EXPECT_TRUE(StartsWithNoCase("de-DE", "DE"));
  EXPECT_FALSE(StartsWithNoCase("d", "de"));
  EXPECT_TRUE(EndsWithNoCase("HS2._.DE.CAB", ".cab"));
  EXPECT_FALSE(EndsWithNoCase("cab", ".cab"));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
}

TEST(Text, TrimControlRemovesCodesUpTo32AtBothEnds) {
  // Bytes 0..32 are removed, including NUL and space. 0x7F and bytes of 128 and above stay.
  EXPECT_EQ(TrimControl(" \t\r\n 2009-01-15 10:00\x01\x1F "), "2009-01-15 10:00");
  EXPECT_EQ(TrimControl("\x7F"
                        "a\x7F"),
            "\x7F"
            "a\x7F");
  EXPECT_EQ(TrimControl("\xC3\xA4 "), "\xC3\xA4");
  EXPECT_EQ(TrimControl(" \n "), "");
  EXPECT_EQ(TrimControl(std::string("\0a\0", 3)), "a");
}

TEST(Text, SkipLeadingControlKeepsTheEnd) {
  // Uses the same byte set as TrimControl but only at the front, so the trailing space and newline
  // remain.
  EXPECT_EQ(SkipLeadingControl(" \r\n\x01 a b \n"), "a b \n");
  EXPECT_EQ(SkipLeadingControl("\x7Fz"), "\x7Fz");
  EXPECT_EQ(SkipLeadingControl(" \t "), "");
}

TEST(Text, TrimAnyOfRemovesThoseCharactersAtBothEnds) {
  // Only the listed characters are removed, so "\r" stays when it is not in the set. An empty set
  // leaves the text unchanged.
  EXPECT_EQ(TrimAnyOf(" \t a b\r\n", " \t\r\n"), "a b");
  EXPECT_EQ(TrimAnyOf(" \ta\r", " \t"), "a\r");
  EXPECT_EQ(TrimAnyOf(" \t ", " \t"), "");
  EXPECT_EQ(TrimAnyOf("a", ""), "a");
}

TEST(Text, SplitTrimmedDropsEmptyPieces) {
  // The separator argument is a set of single characters. Each piece loses surrounding whitespace
  // and control bytes before empty pieces are dropped.
  EXPECT_EQ(SplitTrimmed(" a ;b;; \r\n;c\t", ";"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitTrimmed("x,y;z", ",;"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(SplitTrimmed("*.log\r\n *.tmp\r\n", "\n"),
            (std::vector<std::string>{"*.log", "*.tmp"}));
  EXPECT_TRUE(SplitTrimmed(" ; ;", ";").empty());
  EXPECT_TRUE(SplitTrimmed("", ";").empty());
}

TEST(Text, SplitAtKeepsEmptyPieces) {
  using Pieces = std::vector<std::string>;
  // The separator is matched as a whole string ("\\0" is two characters). A trailing separator
  // yields a final empty piece, and empty input yields one empty piece.
  EXPECT_EQ(SplitAt("a;;b", ";"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(SplitAt("a\\0b\\0", "\\0"), (Pieces{"a", "b", ""}));
  EXPECT_EQ(SplitAt("a, b", ", "), (Pieces{"a", "b"}));
  EXPECT_EQ(SplitAt("", ";"), (Pieces{""}));
}

TEST(Text, SplitNonEmptyDropsOnlyEmptyPieces) {
  using Pieces = std::vector<std::string>;
  // The separator is a set of characters. Pieces are not trimmed ("X " keeps its space); only
  // empty pieces are dropped.
  EXPECT_EQ(SplitNonEmpty("\\Software\\\\X \\", "\\"), (Pieces{"Software", "X "}));
  EXPECT_EQ(SplitNonEmpty("/p\\data//x.mdb", "/\\"), (Pieces{"p", "data", "x.mdb"}));
  EXPECT_TRUE(SplitNonEmpty("//", "/").empty());
  EXPECT_TRUE(SplitNonEmpty("", "/").empty());
}

TEST(Text, JoinWithPutsTheSeparatorBetweenPieces) {
  // No separator is added for a single piece or for none.
  EXPECT_EQ(JoinWith({"DATA", "X.MDB"}, "\\"), "DATA\\X.MDB");
  EXPECT_EQ(JoinWith({"sqlcmd", "-S", "host"}, " "), "sqlcmd -S host");
  EXPECT_EQ(JoinWith({"one"}, ", "), "one");
  EXPECT_EQ(JoinWith({}, ", "), "");
}

TEST(LeadingNumberTest, ReadsLikeAtol) {
  // Leading whitespace is skipped, and a sign must be followed directly by a digit ("- 1" gives
  // 0). Reading stops at the first non-digit.
  const std::pair<const char*, int64_t> cases[] = {
      {"42", 42}, {"  -7x", -7}, {"+3", 3}, {"x1", 0}, {"", 0}, {"\t\n12 3", 12}, {"- 1", 0}};
  for (const auto& [text, number] : cases) EXPECT_EQ(LeadingNumber(text), number) << text;
}

TEST(LeadingNumberTest, LeadingIntSaturatesLikeAtoi) {
  // Out-of-range values clamp to the int32 limits. The minimum is written as -2147483647 - 1
  // because the literal 2147483648 does not fit in int.
  const std::pair<const char*, int32_t> cases[] = {{"42abc", 42},
                                                   {" -17", -17},
                                                   {"x", 0},
                                                   {"2147483647", 2147483647},
                                                   {"2147483648", 2147483647},
                                                   {"99999999999999999999999", 2147483647},
                                                   {"-2147483648", -2147483647 - 1},
                                                   {"-9999999999", -2147483647 - 1}};
  for (const auto& [text, number] : cases) EXPECT_EQ(LeadingInt(text), number) << text;
}

}  // namespace
}  // namespace tavo
