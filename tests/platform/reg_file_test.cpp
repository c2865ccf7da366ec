/*
 * Tests the registry-file codec. EncodeRegFile writes UTF-16LE behind an FF FE mark, FormatRegFile
 * writes UTF-8 text with CR LF line ends, and ParseRegFile reads both as well as UTF-8 with a BOM.
 * The cases cover byte-exact round trips of every value type and of names holding control
 * characters, invalid UTF-8 and format characters. They also check the exact lines written, the
 * escapes for what a line cannot carry, hex wrapping, and refused input named by line number.
 * Small helpers build byte vectors, plain values and UTF-16LE text, and LocalMachinePath's root
 * handling is checked last.
 */
#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace tavo {
namespace {

// Narrows each int to a byte, so raw data such as {'a', 0, 'b'} can be written inline.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Puts the FF FE mark first, then each char as one little-endian unit with a zero high byte. This
// is right only for ASCII input.
std::string Utf16Le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Builds a value whose second field is false. When that flag is true, a value line is written as
// "name"=- (see the \x1b\xFF case).
RegFileValue Value(std::string name, RegType type, std::vector<uint8_t> data) {
  return {std::move(name), false, type, std::move(data)};
}

// Gives bytes 0, 7, 14, … that wrap modulo 256; for example i = 37 gives 259, stored as 3.
std::vector<uint8_t> Sequence(size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  return out;
}

TEST(RegFileTest, EveryTypeRoundTripsByteForByte) {
  // Includes data no quoted string line can show: UTF-16 without its terminator, an odd byte
  // count, a 2-byte dword, a None value and type 11. It also has a deleted key with no values and
  // a key that lists value deletions, including the default value "".
  const std::vector<RegFileKey> keys = {
      {"HKEY_LOCAL_MACHINE\\Software\\Norvent AG\\TavoWin",
       false,
       {
           Value("", RegType::kString, RegStringData("default")),
           Value("Text", RegType::kString, RegStringData("C:\\Tavo\\ \"quoted\" Grüße")),
           Value("Empty", RegType::kString, RegStringData("")),
           Value("Unterminated", RegType::kString, Bytes({'a', 0, 'b', 0})),
           Value("Odd", RegType::kString, Bytes({'a', 0, 'b'})),
           Value("Lines", RegType::kString, RegStringData("one\r\ntwo")),
           Value("Expand", RegType::kExpandString, RegStringData("%TEMP%\\x")),
           Value("Binary", RegType::kBinary, Sequence(100)),
           Value("NoBytes", RegType::kBinary, {}),
           Value("Dword", RegType::kDword, RegDwordData(0xFFFFFFFF)),
           Value("ShortDword", RegType::kDword, Bytes({1, 2})),
           Value("Multi", RegType::kMultiString, RegMultiStringData({"a", "b c", "ä"})),
           Value("None", RegType::kNone, Bytes({0})),
           Value("Qword", static_cast<RegType>(11), Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
           Value("name \"with\" \\ and = and ]", RegType::kDword, RegDwordData(5)),
       }},
      {"HKEY_LOCAL_MACHINE\\Software\\Gone", true, {}},
      {"HKEY_LOCAL_MACHINE\\Software\\Kept",
       false,
       {{"Old", true, RegType::kNone, {}}, {"", true, RegType::kNone, {}}}},
  };
  const std::string encoded = EncodeRegFile(keys);
  // The encoded form starts with the UTF-16LE byte order mark.
  ASSERT_TRUE(encoded.starts_with("\xFF\xFE"));

  std::vector<RegFileKey> parsed;
  std::string error;
  ASSERT_TRUE(ParseRegFile(encoded, parsed, error)) << error << "\n" << FormatRegFile(keys);
  EXPECT_EQ(parsed, keys) << FormatRegFile(parsed);

  // The UTF-8 text reads back the same.
  ASSERT_TRUE(ParseRegFile(FormatRegFile(keys), parsed, error)) << error;
  EXPECT_EQ(parsed, keys);
}

// Names that a store can hold and that no plain key line or quoted name could carry:
// line breaks, other control characters, bytes that are not UTF-8, and the
// characters the format itself uses.
const std::vector<std::string> kAwkwardNames = {
    "line\nbreak",
    "cr\rand\r\n",
    "close]bracket]",
    "[bracketed]",
    "quote\"d",
    "eq=uals",
    "Grüße ✓",
    "tab\tesc\x1b[31m",
    "del\x7f c1\xC2\x85",
    std::string("nul\0inside", 10),
    "not utf-8 \xFF\xFE\xC3",
    "percent %41 %zz %",
    "%",
    " blanks ",
    "-dash",
    ";semicolon",
};

// Every type, empty ones included, with text holding what the names hold.
std::vector<RegFileValue> EveryType() {
  // Empty forms differ by type: RegStringData("") and {} are distinct data, as are
  // RegMultiStringData({}) and {}. Each must come back as written.
  return {
      Value("", RegType::kString, RegStringData("default")),
      Value("Sz", RegType::kString, RegStringData("one\ntwo\r\nthree\x1b[0m\ttab")),
      Value("SzEmpty", RegType::kString, RegStringData("")),
      Value("SzNoBytes", RegType::kString, {}),
      Value("SzC1", RegType::kString,
            RegStringData("a\xC2\x9B"
                          "b")),
      Value("Expand", RegType::kExpandString, RegStringData("%TEMP%\\a\nb")),
      Value("ExpandEmpty", RegType::kExpandString, RegStringData("")),
      Value("Binary", RegType::kBinary, Bytes({0, 0x0A, 0x0D, 0xFF})),
      Value("BinaryEmpty", RegType::kBinary, {}),
      Value("Dword", RegType::kDword, RegDwordData(0x0A0D)),
      Value("DwordEmpty", RegType::kDword, {}),
      Value("Multi", RegType::kMultiString, RegMultiStringData({"a\nb", "]\"=\\", "ä"})),
      Value("MultiEmpty", RegType::kMultiString, RegMultiStringData({})),
      Value("MultiNoBytes", RegType::kMultiString, {}),
  };
}

// True when the text has no control character other than the CR LF that end its
// lines, and is well-formed UTF-8.
bool IsCleanText(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // CR counts as a line end only when LF follows it; a lone CR fails on the next check.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
  }
  // Well-formed UTF-8 is judged by whether a trip through UTF-16 and back gives the same text.
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text && text.find("\xC2\x80") == std::string::npos;
}

TEST(RegFileTest, AwkwardNamesAndEveryTypeRoundTripByteForByte) {
  std::vector<RegFileKey> keys = {{"HKEY_LOCAL_MACHINE\\Software\\Types", false, EveryType()}};
  for (const std::string& name : kAwkwardNames) {
    // Each awkward name appears twice as key components, and every awkward name is used as a value
    // name holding its own text.
    RegFileKey key{"HKEY_LOCAL_MACHINE\\Software\\" + name + "\\" + name, false, {}};
    for (const std::string& valueName : kAwkwardNames) {
      key.values.push_back(Value(valueName, RegType::kString, RegStringData(valueName)));
    }
    // These backslashes look like escapes and must still come back literally.
    key.values.push_back(Value("back\\slash \\x41 \\\\", RegType::kDword, RegDwordData(1)));
    key.values.push_back({name, true, RegType::kNone, {}});
    keys.push_back(std::move(key));
    keys.push_back({"HKEY_LOCAL_MACHINE\\Software\\Gone " + name, true, {}});
  }
  const std::string text = FormatRegFile(keys);
  // Every awkward byte must be escaped or hex-encoded, so the formatted text stays clean.
  EXPECT_TRUE(IsCleanText(text)) << text;

  for (const std::string& bytes : {EncodeRegFile(keys), text}) {
    std::vector<RegFileKey> parsed;
    std::string error;
    ASSERT_TRUE(ParseRegFile(bytes, parsed, error)) << error << "\n" << text;
    EXPECT_EQ(parsed, keys) << text;
  }
}

// Key names have no escapes in regedit's files, and a backslash separates keys
// there: the bytes a key line cannot carry are written %HH, and a % that two hex
// digits follow as %25. Value names are quoted and take \xHH beside \\ and \".
TEST(RegFileTest, WritesWhatALineCannotCarryInEscapesAndHex) {
  struct Case {
    RegFileKey key;
    std::string line;
  };
  const Case cases[] = {
      {{"HKLM\\a\nb\r", false, {}}, "[HKLM\\a%0Ab%0D]"},
      {{"HKLM\\tab\tesc\x1b del\x7f c1\xC2\x85", true, {}},
       "[-HKLM\\tab%09esc%1B del%7F c1%C2%85]"},
      {{"HKLM\\bad\xFF\xC3", false, {}}, "[HKLM\\bad%FF%C3]"},
      {{"HKLM\\100% %41 %4 %zz %%0a", false, {}}, "[HKLM\\100% %2541 %4 %zz %%250a]"},
      {{"HKLM\\Grüße ]\"=", false, {}}, "[HKLM\\Grüße ]\"=]"},
      {{"HKLM\\K", false, {Value("a\nb\\x41\"", RegType::kDword, RegDwordData(1))}},
       "\"a\\x0ab\\\\x41\\\"\"=dword:00000001"},
      {{"HKLM\\K", false, {{"\x1b\xFF", true, RegType::kNone, {}}}}, "\"\\x1b\\xff\"=-"},
      {{"HKLM\\K", false, {Value("T", RegType::kString, RegStringData("a\tb"))}},
       "\"T\"=hex(1):61,00,09,00,62,00,00,00"},
      {{"HKLM\\K", false, {Value("T", RegType::kString, RegStringData("\xC2\x9B"))}},
       "\"T\"=hex(1):9b,00,00,00"},
      {{"HKLM\\K", false, {Value("T", RegType::kString, RegStringData("Grüße ✓ \\ \""))}},
       "\"T\"=\"Grüße ✓ \\\\ \\\"\""},
  };
  for (const Case& c : cases) {
    const std::string text = FormatRegFile({c.key});
    // Requiring CR LF on both sides proves the expected text is a whole line.
    EXPECT_NE(text.find("\r\n" + c.line + "\r\n"), std::string::npos) << c.line << "\n" << text;
    std::vector<RegFileKey> parsed;
    std::string error;
    ASSERT_TRUE(ParseRegFile(text, parsed, error)) << error;
    EXPECT_EQ(parsed, std::vector<RegFileKey>{c.key}) << c.line;
  }
}

// What regedit and people write keeps its meaning: a % without two hex digits and
// a backslash before anything but \, " or x and two hex digits stand for themselves.
TEST(RegFileTest, HandWrittenPercentAndBackslashesStandForThemselves) {
  // The % signs lack two hex digits after them, so they stay. In value names \d, \f, \xg1 and \x4
  // are not escapes and keep their backslash. dword:1 shows fewer than eight digits are accepted.
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKLM\\Software\\100%\\%windir%\\%]\n"
      "\"C:\\dir\\file.dll\"=\"C:\\dir\\x\"\n"
      "\"\\xg1 \\x4\"=dword:1\n";
  std::vector<RegFileKey> keys;
  std::string error;
  ASSERT_TRUE(ParseRegFile(text, keys, error)) << error;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, "HKLM\\Software\\100%\\%windir%\\%");
  ASSERT_EQ(keys[0].values.size(), 2u);
  EXPECT_EQ(keys[0].values[0].name, "C:\\dir\\file.dll");
  EXPECT_EQ(keys[0].values[0].data, RegStringData("C:\\dir\\x"));
  EXPECT_EQ(keys[0].values[1].name, "\\xg1 \\x4");
}

TEST(RegFileTest, WritesTheFormsRegeditWrites) {
  const std::vector<RegFileKey> keys = {
      {"HKEY_LOCAL_MACHINE\\Software\\X",
       false,
       {
           Value("", RegType::kString, RegStringData("a\\b")),
           Value("S", RegType::kString, RegStringData("say \"hi\"")),
           Value("D", RegType::kDword, RegDwordData(10)),
           Value("B", RegType::kBinary, Bytes({0x01, 0xAB})),
           Value("E", RegType::kExpandString, RegStringData("%A%")),
           Value("M", RegType::kMultiString, RegMultiStringData({"x"})),
           Value("Q", static_cast<RegType>(11), Bytes({1, 0, 0, 0, 0, 0, 0, 0})),
       }},
      {"HKEY_LOCAL_MACHINE\\Software\\Y", true, {}},
  };
  // Writes the default value as @ and a dword as eight lowercase hex digits. Expand strings become
  // hex(2) and multi-strings hex(7) in UTF-16LE: {"x"} is 78,00 plus its own terminator plus the
  // list's. Type 11 is written hex(b), a deleted key takes a leading -, and every key ends with a
  // blank line.
  EXPECT_EQ(FormatRegFile(keys),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
            "@=\"a\\\\b\"\r\n"
            "\"S\"=\"say \\\"hi\\\"\"\r\n"
            "\"D\"=dword:0000000a\r\n"
            "\"B\"=hex:01,ab\r\n"
            "\"E\"=hex(2):25,00,41,00,25,00,00,00\r\n"
            "\"M\"=hex(7):78,00,00,00,00,00\r\n"
            "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
            "\r\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Y]\r\n"
            "\r\n");
}

TEST(RegFileTest, WrapsLongHexDataAtEightyColumns) {
  const std::string text =
      FormatRegFile({{"HKLM\\K", false, {Value("Blob", RegType::kBinary, Sequence(64))}}});
  // Counts lines from the value name until the blank line that ends the key. Each must be at most
  // 80 characters, and every line after the first is indented two spaces.
  size_t begin = text.find("\"Blob\"");
  int lines = 0;
  while (begin < text.size()) {
    const size_t end = text.find("\r\n", begin);
    const std::string line = text.substr(begin, end - begin);
    if (line.empty()) break;
    ++lines;
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_TRUE(lines == 1 || line.starts_with("  ")) << line;
    begin = end + 2;
  }
  EXPECT_EQ(lines, 3);
}

TEST(RegFileTest, ReadsRegeditFilesInEveryEncoding) {
  // Mixes CR LF and LF ends, a comment line, a one-digit dword, and backslash continuations ending
  // in CR LF and in LF. A tab indents a continued line, and spaces sit around = and after the
  // value.
  const std::string body =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvent AG\\TavoWin]\r\n"
      "\"Configuration\"=\"A-1-50-3-1\"\r\n"
      "@=\"dflt\"\r\n"
      "\"Mask\"=dword:3\r\n"
      "\"Blob\"=hex:00,01,\\\r\n"
      "  02,03\r\n"
      "\"List\"=hex(7):61,00,00,00,\\\n"
      "\t62,00,00,00,00,00\n"
      "  \"Spaced\" = \"v\"  \r\n";
  const std::vector<RegFileKey> expected = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvent AG\\TavoWin",
       false,
       {
           Value("Configuration", RegType::kString, RegStringData("A-1-50-3-1")),
           Value("", RegType::kString, RegStringData("dflt")),
           Value("Mask", RegType::kDword, RegDwordData(3)),
           Value("Blob", RegType::kBinary, Bytes({0, 1, 2, 3})),
           Value("List", RegType::kMultiString, RegMultiStringData({"a", "b"})),
           Value("Spaced", RegType::kString, RegStringData("v")),
       }},
  };
  // The same body is read as plain UTF-8, behind a UTF-8 BOM, and as UTF-16LE.
  for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body, Utf16Le(body)}) {
    std::vector<RegFileKey> keys;
    std::string error;
    ASSERT_TRUE(ParseRegFile(bytes, keys, error)) << error;
    EXPECT_EQ(keys, expected);
  }
}

TEST(RegFileTest, ReadsNonAsciiTextInBothEncodings) {
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\n[HKLM\\Grüße]\n\"Näme\"=\"Wert ✓\"\n";
  std::string utf16 = "\xFF\xFE";
  // Writes each UTF-16 unit low byte first and stops at the literal's terminating zero so no NUL
  // is appended. ✓ fits in one unit.
  for (char16_t unit :
       u"Windows Registry Editor Version 5.00\n[HKLM\\Grüße]\n\"Näme\"=\"Wert ✓\"\n") {
    if (unit == 0) break;
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  for (const std::string& bytes : {utf8, utf16}) {
    std::vector<RegFileKey> keys;
    std::string error;
    ASSERT_TRUE(ParseRegFile(bytes, keys, error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, "HKLM\\Grüße");
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(keys[0].values[0].name, "Näme");
    EXPECT_EQ(keys[0].values[0].data, RegStringData("Wert ✓"));
  }
}

TEST(RegFileTest, RefusesBadInputNamingTheLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "line 1: not a registry file"},
      {"REGEDIT4\n[HKLM\\X]\n", "line 1: not a registry file"},
      {"\xFE\xFF\0W", "big-endian"},
      {std::string("\xFF\xFE"
                   "W\0x",
                   5),
       "middle of a character"},
      {header + "\"A\"=\"b\"\n", "line 2: a value before the first key"},
      {header + "[HKLM\\X\n", "line 2: a key line must end with \"]\""},
      {header + "[]\n", "line 2: empty key name"},
      {header + "[HKLM\\X]\n\n\"A\"=\"open\n", "line 4: unterminated string"},
      {header + "[HKLM\\X]\n\"A\"=\"b\" junk\n", "line 3: text after the string"},
      {header + "[HKLM\\X]\nA=\"b\"\n", "line 3: a value line must start with"},
      {header + "[HKLM\\X]\n\"A\" \"b\"\n", "line 3: \"=\" expected"},
      {header + "[HKLM\\X]\n\"A\"=dword:123456789\n", "line 3: dword: needs 1 to 8 hex"},
      {header + "[HKLM\\X]\n\"A\"=dword:xyz\n", "line 3: dword:"},
      {header + "[HKLM\\X]\n\"A\"=hex:01,\\\n  0g\n", "line 4: bad hex byte \"0g\""},
      {header + "[HKLM\\X]\n\"A\"=hex:100\n", "line 3: bad hex byte"},
      {header + "[HKLM\\X]\n\"A\"=hex(z):00\n", "line 3: hex( needs a type"},
      {header + "[HKLM\\X]\n\"A\"=hex 00\n", "line 3: \":\" expected after hex"},
      {header + "[HKLM\\X]\n\"A\"=str:x\n", "line 3: unknown value data"},
      {header + "[-HKLM\\X]\n\"A\"=\"b\"\n", "line 3: a value under a key that is being deleted"},
  };
  for (const Case& c : cases) {
    std::vector<RegFileKey> keys;
    std::string error;
    EXPECT_FALSE(ParseRegFile(c.bytes, keys, error)) << c.bytes;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    EXPECT_TRUE(keys.empty());
  }
}

TEST(RegFileTest, LocalMachinePathAcceptsOnlyThatRoot) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // Accepts HKEY_LOCAL_MACHINE or HKLM in any case and returns what follows the backslash; the
  // root alone, with or without a trailing backslash, gives "". A forward slash does not separate
  // the root but is kept inside the rest.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\X", "Software\\X"},
      {"HKLM\\Software", "Software"},
      {"hklm\\a/b", "a/b"},
      {"HKLM", ""},
      {"HKLM\\", ""},
      {"HKCU\\Software", std::nullopt},
      {"HKEY_CURRENT_USER", std::nullopt},
      {"HKLM/Software", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalMachinePath(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace tavo
