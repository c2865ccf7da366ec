/*
 * Exercises the registry calls on CInstallHelper::Settings() against the test platform's store.
 * Each path begins with a root name that the helper maps onto a store path: HKLM and
 * HKEY_LOCAL_MACHINE onto the machine root, HKNV and HKODBC onto fixed subkeys of Software. The
 * fixture's Put and Get work in the 32-bit view. In that view keys under Software show up to
 * KeyExists, which uses the 64-bit view, under Software\WOW6432Node. OpenRegKey opens or creates a
 * key, SetRegValue writes or deletes according to a type word, and FindIndexedValues maps tokens
 * to numbered values.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/install_helper.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

class RegistryAccessTest : public ::testing::Test {
 protected:
  // Writes straight into the store, in the program's (32-bit) view.
  void Put(std::string_view key, std::string_view name, RegType type,
           const std::vector<uint8_t>& data) {
    // Created with full access so the value can be set; an ASSERT here ends only this helper,
    // recording the failure while the test goes on.
    auto opened = t.registry->CreateKey(key, reg_access::kAllAccess, RegView::k32);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->SetValue(name, type, data), kRegOk);
  }
  void PutText(std::string_view key, std::string_view name, std::string_view text) {
    Put(key, name, RegType::kString, RegStringData(text));
  }
  std::optional<RegValue> Get(std::string_view key, std::string_view name) {
    auto opened = t.registry->OpenKey(key, reg_access::kRead, RegView::k32);
    RegValue value;
    // A missing key and a missing value both give nullopt, so callers can test presence with the
    // optional alone.
    if (!opened || opened->QueryValue(name, value) != kRegOk) return std::nullopt;
    return value;
  }
  bool KeyExists(std::string_view storePath) {
    // Uses the 64-bit view and the raw store path, so callers spell out WOW6432Node to see where
    // 32-bit writes of Software keys land.
    return t.registry->OpenKey(storePath, reg_access::kRead, RegView::k64) != nullptr;
  }

  test::TestPlatform t;
  CInstallHelper helper{t.platform, t.ui};
};

TEST_F(RegistryAccessTest, OpenRegKeyKnowsFourRootsWithExactCase) {
  struct Case {
    const char* path;
    std::optional<std::string> storePath;  // nullopt: opens nothing
  };
  // Root names match case-sensitively and only these four are known. Only paths under Software get
  // the WOW6432Node step, and a bare root opens the root itself with an empty store path.
  const Case cases[] = {
      {"HKLM\\Software\\X", "Software\\WOW6432Node\\X"},
      {"HKEY_LOCAL_MACHINE\\Software\\X", "Software\\WOW6432Node\\X"},
      {"HKNV\\TavoWin\\Infomittel", "Software\\WOW6432Node\\Norvent AG\\TavoWin\\Infomittel"},
      {"HKODBC\\ODBC Data Sources", "Software\\WOW6432Node\\ODBC\\ODBC.INI\\ODBC Data Sources"},
      // The first slash ends the root; the rest keeps its slash as part of a name.
      {"HKLM/Software/X\\V", "Software/X\\V"},
      {"HKLM\\SYSTEM\\Setup", "SYSTEM\\Setup"},
      {"HKLM", ""},
      {"hklm\\Software\\X", std::nullopt},
      {"Hkodbc\\Dsn", std::nullopt},
      {"HKCU\\Software\\X", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto key = helper.Settings().OpenRegKey(c.path, reg_access::kAllAccess, true);
    if (!c.storePath) {
      EXPECT_EQ(key, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(key, nullptr) << c.path;
    EXPECT_EQ(key->StorePath(), *c.storePath) << c.path;
  }
  // The refused lowercase HKODBC path made no key, in either spelling.
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\Dsn"));
  EXPECT_FALSE(KeyExists("Software\\Dsn"));
}

TEST_F(RegistryAccessTest, OpenRegKeyCreatesOnlyWhenAsked) {
  // Without the create flag a missing key gives null and nothing is made.
  EXPECT_EQ(helper.Settings().OpenRegKey("HKLM\\Software\\New", reg_access::kRead, false), nullptr);
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\New"));

  auto created = helper.Settings().OpenRegKey("HKLM\\Software\\New\\Sub", reg_access::kRead, true);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(KeyExists("Software\\WOW6432Node\\New\\Sub"));
  // A created key may be written whatever access was asked for.
  EXPECT_EQ(created->SetValue("V", RegType::kString, RegStringData("1")), kRegOk);

  // An existing key opens with the access asked for.
  auto reader = helper.Settings().OpenRegKey("HKLM\\Software\\New\\Sub", reg_access::kRead, true);
  ASSERT_NE(reader, nullptr);
  // The reader was opened with read access only, so the write is denied and the stored value stays
  // the first one, read back through the 32-bit view.
  EXPECT_EQ(reader->SetValue("V", RegType::kString, RegStringData("2")), kRegAccessDenied);
  EXPECT_EQ(RegDataToString(Get("Software\\New\\Sub", "V")->data), "1");
}

TEST_F(RegistryAccessTest, OpenRegKeyOnAStoreThatMayOnlyBeRead) {
  PutText("Software\\Norvent AG\\TavoWin", "Configuration", "A-1");
  t.registry->ReopenReadOnly();

  EXPECT_NE(helper.Settings().OpenRegKey("HKNV\\TavoWin", reg_access::kRead, true), nullptr);
  EXPECT_EQ(helper.Settings().OpenRegKey("HKNV\\TavoWin", reg_access::kAllAccess, true), nullptr);
  // A missing key would have to be created, which the read-only store refuses, so
  // create-when-asked still gives null.
  EXPECT_EQ(helper.Settings().OpenRegKey("HKNV\\Other", reg_access::kRead, true), nullptr);
  EXPECT_EQ(helper.Settings().SetRegValue("HKNV\\TavoWin\\Configuration", "B", "REG_SZ"), -1);
  std::vector<int> numbers;
  EXPECT_EQ(helper.Settings().FindIndexedValues(numbers, "HKNV\\Other", "PathName#", "A", ","), -1);
}

TEST_F(RegistryAccessTest, SetRegValueStoresEachType) {
  struct Case {
    const char* path;
    const char* value;
    const char* type;
    const char* key;  // in the 32-bit view
    const char* name;
    RegType storedType;
    std::vector<uint8_t> storedData;
  };
  // Type words match case-insensitively and an empty one means REG_SZ. DWORD text is read from its
  // leading number: "12abc" gives 12, no digits give 0, leading blanks and a sign are taken, -1
  // becomes 0xFFFFFFFF and a number too large stops at 0x7FFFFFFF. The last backslash divides key
  // from value name, so a trailing one names the default value and slashes stay inside names.
  const Case cases[] = {
      {"HKLM\\Software\\X\\Text", "hello", "REG_SZ", "Software\\X", "Text", RegType::kString,
       RegStringData("hello")},
      {"HKLM\\Software\\X\\Plain", "empty type", "", "Software\\X", "Plain", RegType::kString,
       RegStringData("empty type")},
      {"HKLM\\Software\\X\\Expand", "%TEMP%\\a", "reg_expand_sz", "Software\\X", "Expand",
       RegType::kExpandString, RegStringData("%TEMP%\\a")},
      {"HKLM\\Software\\X\\D1", "12abc", "reg_dword", "Software\\X", "D1", RegType::kDword,
       RegDwordData(12)},
      {"HKLM\\Software\\X\\D2", "abc", "REG_DWORD", "Software\\X", "D2", RegType::kDword,
       RegDwordData(0)},
      {"HKLM\\Software\\X\\D3", " \t-1", "Reg_Dword", "Software\\X", "D3", RegType::kDword,
       RegDwordData(0xFFFFFFFF)},
      {"HKLM\\Software\\X\\D4", "+7", "REG_DWORD", "Software\\X", "D4", RegType::kDword,
       RegDwordData(7)},
      {"HKLM\\Software\\X\\D5", "99999999999", "REG_DWORD", "Software\\X", "D5", RegType::kDword,
       RegDwordData(0x7FFFFFFF)},
      {"HKLM\\Software\\X\\", "dflt", "REG_SZ", "Software\\X", "", RegType::kString,
       RegStringData("dflt")},
      {"HKLM/Software/X\\V", "slash", "REG_SZ", "Software/X", "V", RegType::kString,
       RegStringData("slash")},
      {"HKODBC\\MyDsn\\DBQ", "/data/a.mdb", "REG_SZ", "Software\\ODBC\\ODBC.INI\\MyDsn", "DBQ",
       RegType::kString, RegStringData("/data/a.mdb")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(helper.Settings().SetRegValue(c.path, c.value, c.type), 1) << c.path;
    const std::optional<RegValue> stored = Get(c.key, c.name);
    ASSERT_TRUE(stored) << c.path;
    EXPECT_EQ(stored->type, c.storedType) << c.path;
    EXPECT_EQ(stored->data, c.storedData) << c.path;
  }
}

TEST_F(RegistryAccessTest, SetRegValueRefusesUnknownRootsAndTypes) {
  // An unknown root is refused with -1 before any key exists.
  EXPECT_EQ(helper.Settings().SetRegValue("hklm\\Software\\X\\V", "1", "REG_SZ"), -1);
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\X"));

  // The key is made before the type is looked at.
  EXPECT_EQ(helper.Settings().SetRegValue("HKLM\\Software\\Made\\V", "1", "REG_QWORD"), -1);
  EXPECT_TRUE(KeyExists("Software\\WOW6432Node\\Made"));
  // The refused type still left Made in place, with no value V in it.
  EXPECT_FALSE(Get("Software\\Made", "V"));
}

TEST_F(RegistryAccessTest, SetRegValueDeletesValues) {
  PutText("Software\\X", "Old", "1");
  PutText("Software\\X", "Kept", "1");
  // The DELETEVALUE word matches in any case, and the value name "old" removes "Old".
  EXPECT_EQ(helper.Settings().SetRegValue("HKLM\\Software\\X\\old", "", "deletevalue"), 1);
  EXPECT_FALSE(Get("Software\\X", "Old"));
  // Only the named value went; the next call shows that a failed delete answers 0, unlike the -1
  // for a refused root or type.
  EXPECT_TRUE(Get("Software\\X", "Kept"));
  // Deleting what is not there is a failed registry call.
  EXPECT_EQ(helper.Settings().SetRegValue("HKLM\\Software\\X\\Old", "", "DELETEVALUE"), 0);
}

TEST_F(RegistryAccessTest, RecurseDeleteKeyRemovesTheSubtree) {
  PutText("Software\\X\\Y", "V", "1");
  PutText("Software\\X\\Y\\Z", "W", "2");
  PutText("Software\\X\\Other", "V", "3");

  // The last path part names the subkey that is deleted together with all its descendants; the
  // sibling Other keeps its value.
  EXPECT_EQ(helper.Settings().SetRegValue("HKLM\\Software\\X\\Y", "", "RECURSEDELETEKEY"), 1);
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\X\\Y"));
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\X\\Y\\Z"));
  EXPECT_TRUE(Get("Software\\X\\Other", "V"));

  // A missing parent is created on the way; the missing subkey is a failed call.
  EXPECT_EQ(helper.Settings().SetRegValue("HKLM\\Software\\Fresh\\Y", "", "RecurseDeleteKey"), 0);
  EXPECT_TRUE(KeyExists("Software\\WOW6432Node\\Fresh"));
}

class FindIndexedValuesTest : public RegistryAccessTest {
 protected:
  // kKey is the 32-bit store path of the key that kPath names through the HKNV root, so Put writes
  // where Find reads.
  static constexpr const char* kKey = "Software\\Norvent AG\\TavoWin\\Infomittel";
  static constexpr const char* kPath = "HKNV\\TavoWin\\Infomittel";

  void PutCount(uint32_t count) { Put(kKey, "countOf", RegType::kDword, RegDwordData(count)); }
  // The numbers found; the answer must be their count.
  std::vector<int> Find(const std::string& tokens, const std::string& separator = ",") {
    std::vector<int> numbers;
    const int result =
        helper.Settings().FindIndexedValues(numbers, kPath, "PathName#", tokens, separator);
    EXPECT_EQ(result, static_cast<int>(numbers.size()));
    return numbers;
  }
};

TEST_F(FindIndexedValuesTest, TokenMatchesOnlyAsAWholeWord) {
  // Each token in order gets the number N of a PathName#N whose data begins with it as a whole
  // word, or -1. InfoTpl skips "InfoTpl2;1;0" because the next character is a digit.
  PutCount(2);
  PutText(kKey, "PathName#1", "InfoTpl2;1;0");
  PutText(kKey, "PathName#2", "InfoTpl;0;1");
  EXPECT_EQ(Find("InfoTpl,InfoTpl2"), (std::vector<int>{2, 1}));
  EXPECT_EQ(Find("InfoTpl,InfoHs2,InfoTpl2"), (std::vector<int>{2, -1, 1}));
}

TEST_F(FindIndexedValuesTest, WordEndsAtAnythingButLettersDigitsAndUnderscore) {
  struct Case {
    const char* data;
    int expected;
  };
  // Matching ignores case and needs the token at the very start. A following underscore, letter,
  // digit or non-ASCII byte continues the word, while ';', '-' or a space ends it.
  const Case cases[] = {
      {"InfoTpl", 1},   {"infotpl;0", 1}, {"INFOTPL-x", 1}, {"InfoTpl x", 1}, {"InfoTpl_x", -1},
      {"InfoTplx", -1}, {"InfoTpl7", -1}, {"InfoTplä", -1}, {"Info", -1},     {" InfoTpl", -1},
  };
  PutCount(9);
  for (const Case& c : cases) {
    PutText(kKey, "PathName#1", c.data);
    EXPECT_EQ(Find("InfoTpl"), std::vector<int>{c.expected}) << c.data;
  }
}

TEST_F(FindIndexedValuesTest, NumbersAboveCountOfAreIgnored) {
  PutText(kKey, "PathName#5", "InfoTpl");
  EXPECT_EQ(Find("InfoTpl"), std::vector<int>{-1});  // countOf missing
  PutCount(4);
  // A number above countOf is skipped: 5 needs countOf to be at least 5.
  EXPECT_EQ(Find("InfoTpl"), std::vector<int>{-1});
  PutCount(5);
  EXPECT_EQ(Find("InfoTpl"), std::vector<int>{5});

  PutText(kKey, "PathName#-1", "InfoHs2");  // -1 taken as unsigned is too large
  PutText(kKey, "PathName#0", "InfoTpl2");  // 0 never is
  // PathName#0 matches and reports 0, which differs from the -1 that means no match.
  EXPECT_EQ(Find("InfoHs2,InfoTpl2"), (std::vector<int>{-1, 0}));
}

TEST_F(FindIndexedValuesTest, LaterValuesOverrideEarlierOnes) {
  PutCount(10);
  PutText(kKey, "PathName#7", "InfoTpl;a");
  PutText(kKey, "pathname#3", "INFOTPL;b");
  PutText(kKey, "Other#1", "InfoTpl");
  // The value-name prefix also matches case-insensitively and other prefixes are ignored. Of the
  // two matches, pathname#3, written after PathName#7, decides the answer.
  EXPECT_EQ(Find("InfoTpl"), std::vector<int>{3});
}

TEST_F(FindIndexedValuesTest, OversizedNamesAndDataArePassedOver) {
  PutCount(9);
  PutText(kKey, "PathName#1", "InfoTpl;" + std::string(121, 'x'));       // 130 chars: 260 bytes
  PutText(kKey, "PathName#2", "InfoHs2;" + std::string(122, 'x'));       // 262 bytes
  PutText(kKey, "PathName#" + std::string(249, '0') + "3", "InfoTpl2");  // 259 chars
  PutText(kKey, "PathName#" + std::string(250, '0') + "4", "InfoTpl2");  // 260 chars
  // Data of 260 bytes is still read and data of 262 bytes is skipped; a name of 259 characters is
  // read and one of 260 is skipped. The leading zeros in a name still give its number 3.
  EXPECT_EQ(Find("InfoTpl,InfoHs2,InfoTpl2"), (std::vector<int>{1, -1, 3}));
}

TEST_F(FindIndexedValuesTest, TokensSplitAtEveryExactSeparator) {
  PutCount(3);
  PutText(kKey, "PathName#1", "a");
  PutText(kKey, "PathName#2", "b");
  PutText(kKey, "PathName#3", "c");
  EXPECT_EQ(Find("a||b||c", "||"), (std::vector<int>{1, 2, 3}));
  // Separators match exactly and case-sensitively, and may be longer than one character.
  EXPECT_EQ(Find("aXbxc", "X"), (std::vector<int>{1, -1}));  // "bxc" is one token
}

TEST_F(FindIndexedValuesTest, AnswersMinusOneWithoutSeparatorTokensOrKey) {
  std::vector<int> numbers = {42};
  EXPECT_EQ(helper.Settings().FindIndexedValues(numbers, kPath, "PathName#", "InfoTpl", ""), -1);
  EXPECT_EQ(helper.Settings().FindIndexedValues(numbers, kPath, "PathName#", "", ","), -1);
  EXPECT_EQ(
      helper.Settings().FindIndexedValues(numbers, "HKXX\\TavoWin", "PathName#", "InfoTpl", ","),
      -1);
  // An empty separator, empty tokens or an unknown root give -1 and leave numbers as it was.
  EXPECT_EQ(numbers, std::vector<int>{42});

  // A missing key is created and holds nothing.
  EXPECT_EQ(helper.Settings().FindIndexedValues(numbers, "HKNV\\Missing", "PathName#", "a,b", ","),
            2);
  EXPECT_EQ(numbers, (std::vector<int>{-1, -1}));
  EXPECT_TRUE(KeyExists("Software\\WOW6432Node\\Norvent AG\\Missing"));
}

}  // namespace
}  // namespace tavo
