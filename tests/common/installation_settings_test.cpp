/*
 * Tests the installation settings reached through CInstallHelper::Settings. They read registry
 * values of the test platform and derive configuration fields, flags, tool paths and parenthesised
 * lists of quoted names from them. Most answers are kept for the whole process in
 * InstallationSettingsMemory, so a second CInstallHelper sees the first object's answers until
 * Reset is called. A failed read raises SetupError with a fixed message. BrandCodesTest uses
 * test::Installation so it can also check the log line written when the brand codes fall back to
 * placeholders.
 */
#include "common/installation_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/setup_error.h"
#include "engine/install_helper.h"
#include "support/installation.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

constexpr const char* kSetupKey = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
constexpr const char* kLanguagesKey = "SOFTWARE\\Norvent AG\\TavoWin\\Languages";
constexpr const char* kDirectoriesKey = "SOFTWARE\\Norvent AG\\TavoWin\\Directories";
constexpr const char* kInfomittelKey = "SOFTWARE\\Norvent AG\\TavoWin\\Infomittel";
// These tool keys are written in the 64-bit view in the tests below, while the product's own keys
// use the default 32-bit view.
constexpr const char* kSqlClientSetupKey =
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup";
constexpr const char* kSqlSetupKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\Setup";
constexpr const char* kDtsPathKey =
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\SSIS\\Setup\\DTSPath";

class InstallationSettingsTest : public ::testing::Test {
 protected:
  // Reset runs in both the constructor and the destructor because the remembered values are shared
  // by the whole process. A test that skipped it would see another test's answers.
  InstallationSettingsTest() { InstallationSettingsMemory::Reset(); }
  ~InstallationSettingsTest() override { InstallationSettingsMemory::Reset(); }

  // A failing ASSERT inside this void helper only returns from the helper, not from the test. k32
  // is the default because the Setup key is only read in that view, as
  // SetupKeyOfTheOtherViewGivesNoRights shows.
  void Set(std::string_view key, std::string_view name, RegType type,
           const std::vector<uint8_t>& data, RegView view = RegView::k32) {
    auto opened = t.registry->CreateKey(key, reg_access::kAllAccess, view);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->SetValue(name, type, data), kRegOk);
  }
  void SetText(std::string_view key, std::string_view name, std::string_view text,
               RegView view = RegView::k32) {
    Set(key, name, RegType::kString, RegStringData(text), view);
  }
  void SetDword(std::string_view key, std::string_view name, uint32_t value) {
    Set(key, name, RegType::kDword, RegDwordData(value));
  }
  void SetConfiguration(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The trailing zero byte ends the text, since reading stops at the first zero byte.
    bytes.push_back(0);
    Set(kSetupKey, "Configuration", RegType::kBinary, bytes);
  }
  void SetLanguages(const std::vector<uint32_t>& lcids) {
    SetDword(kLanguagesKey, "countOf", static_cast<uint32_t>(lcids.size()));
    for (size_t i = 0; i < lcids.size(); ++i) {
      // Values are numbered from one, as LANGID#1 to LANGID#n, and countOf gives n.
      SetDword(kLanguagesKey, "LANGID#" + std::to_string(i + 1), lcids[i]);
    }
  }

  test::TestPlatform t;
  CInstallHelper helper{t.platform, t.ui};
};

struct FieldCase {
  const char* configuration;
  int field;
  const char* expected;
};

TEST_F(InstallationSettingsTest, ConfigurationFieldsAreRunsOfLettersAndDigits) {
  // A field is a run of letters and digits, and any other character separates fields. Two
  // separators in a row make an empty field, so field 1 of "A--35" is "". On shorter texts an
  // index such as 3 answers the last field with the rest of the text: "A-B-" gives "B-". Indexes 5
  // and -1 answer "". In "G1.2 35_7", '.', ' ' and '_' all separate, so field 2 is "35".
  const FieldCase cases[] = {
      {"A--35", 0, "A"},       {"A--35", 1, ""},       {"A--35", 2, "35"},
      {"X1", 0, "X1"},         {"X1", 3, "X1"},        {"A-B-", 3, "B-"},
      {"A-B-", 1, "B"},        {"A-1-35-7-3", 0, "A"}, {"A-1-35-7-3", 1, "1"},
      {"A-1-35-7-3", 2, "35"}, {"A-1-35-7-3", 3, "7"}, {"A-1-35-7-3", 4, "3"},
      {"A-1-35-7-3", -1, ""},  {"A-1-35-7-3", 5, ""},  {"G1.2 35_7", 2, "35"},
  };
  for (const FieldCase& c : cases) {
    // Reset is needed for each case because the configuration is read only once per process.
    InstallationSettingsMemory::Reset();
    SetConfiguration(c.configuration);
    EXPECT_EQ(helper.Settings().GetConfigurationField(c.field), c.expected)
        << c.configuration << " field " << c.field;
  }
}

TEST_F(InstallationSettingsTest, ConfigurationEndsAtTheFirstZeroByte) {
  Set(kSetupKey, "Configuration", RegType::kBinary, {'A', '-', '1', 0, 'Z', '-', '9'});
  // Reading stops after "1", so "Z-9" is never seen. Field 4 then falls back to the last field,
  // "1".
  EXPECT_EQ(helper.Settings().GetConfigurationField(1), "1");
  EXPECT_EQ(helper.Settings().GetConfigurationField(4), "1");
}

TEST_F(InstallationSettingsTest, UnreadableConfigurationRaises) {
  // A missing value, a string-typed value and a 261-byte binary value all raise the same open
  // error.
  const std::vector<uint8_t> tooLong(261, 'A');
  const std::vector<std::function<void()>> setups = {
      [] {},
      [&] { SetText(kSetupKey, "Configuration", "A-1-35-7-3"); },
      [&] { Set(kSetupKey, "Configuration", RegType::kBinary, tooLong); },
  };
  for (const auto& setup : setups) {
    InstallationSettingsMemory::Reset();
    setup();
    try {
      helper.Settings().GetConfigurationField(2);
      ADD_FAILURE() << "no error raised";
    } catch (const SetupError& error) {
      EXPECT_STREQ(error.what(), "Error: Failed to open Registry Key 'Setup\\Configuration'");
    }
  }
}

TEST_F(InstallationSettingsTest, ConfigurationIsReadOnceForEveryObjectOfTheProcess) {
  // The first read of "35" is remembered, so the second object ignores the new "50" until Reset.
  SetConfiguration("A-1-35-7-3");
  EXPECT_EQ(helper.Settings().GetConfigurationField(2), "35");
  SetConfiguration("A-1-50-7-3");
  CInstallHelper other(t.platform, t.ui);
  EXPECT_EQ(other.Settings().GetConfigurationField(2), "35");
  InstallationSettingsMemory::Reset();
  EXPECT_EQ(other.Settings().GetConfigurationField(2), "50");
}

TEST_F(InstallationSettingsTest, ServerIsInstallTypeOne) {
  // InstallType is read as a leading integer, so leading spaces, a sign, leading zeros and
  // trailing text are allowed. Text that starts with no number, and the empty text, are not 1.
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"01", true},      {" +1x", true},
                                                {"2", false}, {"server", false}, {"", false}};
  for (const auto& [installType, server] : cases) {
    InstallationSettingsMemory::Reset();
    SetText(kSetupKey, "InstallType", installType);
    EXPECT_EQ(helper.Settings().IsServerInstalled(), server) << installType;
  }
}

TEST_F(InstallationSettingsTest, MissingInstallTypeIsNoServerAndIsAskedAgain) {
  // A missing value answers false but is not remembered, so the later "1" is read. A true answer
  // is remembered, so "2" is ignored.
  EXPECT_FALSE(helper.Settings().IsServerInstalled());
  SetText(kSetupKey, "InstallType", "1");
  EXPECT_TRUE(helper.Settings().IsServerInstalled());
  SetText(kSetupKey, "InstallType", "2");
  EXPECT_TRUE(helper.Settings().IsServerInstalled());  // remembered
}

TEST_F(InstallationSettingsTest, AdminRightsNeedAWritableSetupKey) {
  // Admin rights need the Setup key to exist and to open writable. The answer is not remembered,
  // so it turns false after ReopenReadOnly.
  EXPECT_FALSE(helper.Settings().HasAdminRights());
  SetText(kSetupKey, "InstallType", "1");
  EXPECT_TRUE(helper.Settings().HasAdminRights());
  t.registry->ReopenReadOnly();
  EXPECT_FALSE(helper.Settings().HasAdminRights());
}

TEST_F(InstallationSettingsTest, SetupKeyOfTheOtherViewGivesNoRights) {
  // A Setup key that exists only in the 64-bit view is not seen at all.
  SetText(kSetupKey, "InstallType", "1", RegView::k64);
  EXPECT_FALSE(helper.Settings().HasAdminRights());
  EXPECT_FALSE(helper.Settings().IsServerInstalled());
}

TEST_F(InstallationSettingsTest, ProductDirAlwaysGetsOneMoreSeparator) {
  // A missing ProductDir answers "" with no separator. A present value always gets "/" appended,
  // even when it already ends in one.
  EXPECT_EQ(helper.Settings().GetProductDir(), "");
  SetText(kDirectoriesKey, "ProductDir", "/opt/prod");
  EXPECT_EQ(helper.Settings().GetProductDir(), "/opt/prod/");
  InstallationSettingsMemory::Reset();
  SetText(kDirectoriesKey, "ProductDir", "/opt/prod/");
  EXPECT_EQ(helper.Settings().GetProductDir(), "/opt/prod//");
}

TEST_F(InstallationSettingsTest, Apos2IsANonZeroNumber) {
  // A missing value or 0 is false. Once 0 has been read it is remembered, so the 7 only shows
  // after Reset.
  EXPECT_FALSE(helper.Settings().IsApos2Enabled());
  SetDword(kInfomittelKey, "Apos2", 0);
  EXPECT_FALSE(helper.Settings().IsApos2Enabled());
  SetDword(kInfomittelKey, "Apos2", 7);
  EXPECT_FALSE(helper.Settings().IsApos2Enabled());  // the answer 0 is remembered
  InstallationSettingsMemory::Reset();
  EXPECT_TRUE(helper.Settings().IsApos2Enabled());
}

TEST_F(InstallationSettingsTest, ComputerNameComesFromTheSystem) {
  // The computer name is read once, and a later change on the system is not seen.
  EXPECT_EQ(helper.Settings().GetLocalComputerName(), "TESTHOST");
  t.system.computerName = "OTHER";
  EXPECT_EQ(helper.Settings().GetLocalComputerName(), "TESTHOST");
}

TEST_F(InstallationSettingsTest, SqlcmdIsFoundThroughThe64BitView) {
  // A ClientSetup path in the 32-bit view is ignored. The Setup key's path in the 64-bit view is
  // used with "bin/sqlcmd" appended.
  SetText(kSqlClientSetupKey, "SQLPath", "/opt/wrong", RegView::k32);
  EXPECT_EQ(helper.Settings().GetSqlcmdPath(), "");
  SetText(kSqlSetupKey, "SQLPath", "/opt/mssql-tools", RegView::k64);
  EXPECT_EQ(helper.Settings().GetSqlcmdPath(), "/opt/mssql-tools/bin/sqlcmd");
  InstallationSettingsMemory::Reset();
  // After Reset the ClientSetup key in the 64-bit view takes precedence over the Setup key still
  // there. A trailing separator is not doubled: "/opt/client/" gives "/opt/client/bin/sqlcmd".
  SetText(kSqlClientSetupKey, "SQLPath", "/opt/client/", RegView::k64);
  EXPECT_EQ(helper.Settings().GetSqlcmdPath(), "/opt/client/bin/sqlcmd");
}

TEST_F(InstallationSettingsTest, ClientSetupKeyWithoutValueGivesNoSqlcmd) {
  // Once the ClientSetup key exists it alone is consulted, so a missing SQLPath there answers ""
  // although the Setup key has one.
  SetText(kSqlClientSetupKey, "Other", "x", RegView::k64);
  SetText(kSqlSetupKey, "SQLPath", "/opt/mssql-tools", RegView::k64);
  EXPECT_EQ(helper.Settings().GetSqlcmdPath(), "");
}

TEST_F(InstallationSettingsTest, DtexecIsTheDtsPathDefaultValue) {
  EXPECT_EQ(helper.Settings().GetDtexecPath(), "");
  // The empty name writes the key's default value, and "bin/dtexec" is appended to it.
  SetText(kDtsPathKey, "", "/opt/ssis");
  EXPECT_EQ(helper.Settings().GetDtexecPath(), "/opt/ssis/bin/dtexec");
}

TEST_F(InstallationSettingsTest, PathsAreReadOnceForEveryObjectOfTheProcess) {
  SetText(kDirectoriesKey, "ProductDir", "/opt/first");
  SetText(kSqlClientSetupKey, "SQLPath", "/opt/first", RegView::k64);
  SetText(kDtsPathKey, "", "/opt/first");
  EXPECT_EQ(helper.Settings().GetProductDir(), "/opt/first/");
  EXPECT_EQ(helper.Settings().GetSqlcmdPath(), "/opt/first/bin/sqlcmd");
  EXPECT_EQ(helper.Settings().GetDtexecPath(), "/opt/first/bin/dtexec");

  // ProductDir, sqlcmd and dtexec paths are all remembered, so the "/opt/second" values only
  // appear after Reset.
  SetText(kDirectoriesKey, "ProductDir", "/opt/second");
  SetText(kSqlClientSetupKey, "SQLPath", "/opt/second", RegView::k64);
  SetText(kDtsPathKey, "", "/opt/second");
  CInstallHelper other(t.platform, t.ui);
  EXPECT_EQ(other.Settings().GetProductDir(), "/opt/first/");
  EXPECT_EQ(other.Settings().GetSqlcmdPath(), "/opt/first/bin/sqlcmd");
  EXPECT_EQ(other.Settings().GetDtexecPath(), "/opt/first/bin/dtexec");

  InstallationSettingsMemory::Reset();
  EXPECT_EQ(other.Settings().GetProductDir(), "/opt/second/");
  EXPECT_EQ(other.Settings().GetSqlcmdPath(), "/opt/second/bin/sqlcmd");
  EXPECT_EQ(other.Settings().GetDtexecPath(), "/opt/second/bin/dtexec");
}

struct LanguageCase {
  const char* culture;
  std::vector<uint32_t> installed;
  bool expected;
};

TEST_F(InstallationSettingsTest, LanguageIsInstalledWhenOneOfItsLocalesIs) {
  // A culture counts as installed when any installed id belongs to it, and its case is ignored.
  // "de" and "DE-de" match 1031 but not 3079, and "sr-SP" matches 2074 but not 3098. Single-letter
  // and unknown cultures never match. The empty culture is installed even with an empty list, and
  // one matching id among several is enough.
  const LanguageCase cases[] = {
      {"de", {1031}, true},
      {"de", {3079}, false},
      {"DE-de", {1031}, true},
      {"en", {1033}, true},
      {"en", {2057}, true},
      {"en", {1031}, false},
      {"sr", {3098}, true},
      {"sr", {2074}, true},
      {"sr-SP", {2074}, true},
      {"sr-SP", {3098}, false},
      {"sr-SP-Cyrl", {2074}, false},
      {"s", {1053}, false},
      {"xx-YY", {1031}, false},
      {"", {}, true},
      {"de", {}, false},
      {"fr-FR", {1031, 1040, 1036}, true},
  };
  for (const LanguageCase& c : cases) {
    // The tree is deleted so that ids from a longer earlier list do not survive. No Reset is
    // needed because the language list is read on every call.
    t.registry->DeleteKeyTree(kLanguagesKey, RegView::k32);
    SetLanguages(c.installed);
    EXPECT_EQ(helper.Settings().IsLanguageInstalled(c.culture), c.expected) << c.culture;
  }
}

TEST_F(InstallationSettingsTest, MissingLanguagesKeyInstallsNothing) {
  EXPECT_FALSE(helper.Settings().IsLanguageInstalled("de"));
}

TEST_F(InstallationSettingsTest, GapInTheLanguageListRaises) {
  // countOf claims 3 ids, but LANGID#2 is missing.
  SetDword(kLanguagesKey, "countOf", 3);
  SetDword(kLanguagesKey, "LANGID#1", 1036);
  SetDword(kLanguagesKey, "LANGID#3", 1031);
  try {
    helper.Settings().IsLanguageInstalled("de");
    ADD_FAILURE() << "no error raised";
  } catch (const SetupError& error) {
    EXPECT_STREQ(error.what(), "Error: Failed to open Registry Key 'LANGID#?'");
  }
  // Found before the gap, and an unknown culture reads nothing.
  EXPECT_TRUE(helper.Settings().IsLanguageInstalled("fr"));
  EXPECT_FALSE(helper.Settings().IsLanguageInstalled("xx-YY"));
}

TEST_F(InstallationSettingsTest, LanguageListNamesTheInstalledCulturesInTableOrder) {
  // An empty list gives "()". Names follow the internal table order, not the registry order:
  // {2057, 1031} gives 'de-DE' before 'en-GB'. One id such as 2074 can give two names.
  EXPECT_EQ(helper.Settings().GetLngNotInList(), "()");
  SetLanguages({2057, 1031});
  EXPECT_EQ(helper.Settings().GetLngNotInList(), "('de-DE','en-GB')");
  SetLanguages({2074});
  EXPECT_EQ(helper.Settings().GetLngNotInList(), "('sr-SP-Latn','sr-SP')");

  SetLanguages({1059, 1026, 1029, 1030, 1031, 1032, 2057, 1033, 1034, 1061, 1035,
                3084, 1036, 1050, 1038, 1057, 1040, 1041, 1063, 1062, 1071, 1044,
                2067, 1043, 1045, 1046, 2070, 1048, 1049, 1051, 1060, 3098, 2074,
                1053, 1055, 1058, 2052, 1028, 4100, 1042, 1086, 1054});
  EXPECT_EQ(helper.Settings().GetLngNotInList(),
            "('be-BY','bg-BG','cs-CZ','da-DK','de-DE','el-GR','en-GB','en-US','es-ES','et-EE',"
            "'fi-FI','fr-CA','fr-FR','hr-HR','hu-HU','id-ID','it-IT','ja-JP','lt-LT','lv-LV',"
            "'mk-MK','nb-NO','nl-BE','nl-NL','pl-PL','pt-BR','pt-PT','ro-RO','ru-RU','sk-SK',"
            "'sl-SI','sr-SP-Cyrl','sr-SP-Latn','sr-SP','sv-SE','tr-TR','uk-UA','zh-CN','zh-TW',"
            "'zh-SG','ko-KR','ms-MY','th-TH')");
}

TEST_F(InstallationSettingsTest, BrandListNamesTheBrandsOfField4) {
  // Field 4 is a bit mask with bit 0 for 'A' up to bit 6 for 'G'. So 5 gives A and C, 64 gives G,
  // and 128 names nothing. 2147483647 gives all seven.
  const std::pair<const char*, const char*> cases[] = {
      {"A-1-35-7-0", "()"},     {"A-1-35-7-5", "('A','C')"},
      {"A-1-35-7-64", "('G')"}, {"A-1-35-7-2147483647", "('A','B','C','D','E','F','G')"},
      {"A-1-35-7-128", "()"},   {"A-1-35-7", "('A','B','C')"},  // field 4 is then the last field, 7
  };
  for (const auto& [configuration, list] : cases) {
    InstallationSettingsMemory::Reset();
    SetConfiguration(configuration);
    EXPECT_EQ(helper.Settings().GetMakeNotInList(), list) << configuration;
  }
}

// ---- Brand codes ----

class BrandCodesTest : public ::testing::Test {
 protected:
  // Field 4 is 5, so the first and third brand codes are selected.
  BrandCodesTest() { SetConfiguration("A-1-35-7-5"); }
  void SetConfiguration(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    SetValue("Configuration", RegType::kBinary, bytes);
  }
  void SetValue(std::string_view name, RegType type, const std::vector<uint8_t>& data,
                RegView view = RegView::k32) {
    install.t.registry->CreateKey(kSetupKey, reg_access::kAllAccess, view)
        ->SetValue(name, type, data);
  }
  void SetBrandCodes(std::string_view codes, RegView view = RegView::k32) {
    SetValue("BrandCodes", RegType::kString, RegStringData(codes), view);
  }
  // Each BrandRow is reduced to its code and mask, so a whole table can be compared in one
  // expectation.
  static std::vector<std::pair<std::string, uint32_t>> Rows(const std::vector<BrandRow>& table) {
    std::vector<std::pair<std::string, uint32_t>> rows;
    for (const BrandRow& row : table) rows.emplace_back(row.code, row.mask);
    return rows;
  }

  test::Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
};

TEST_F(BrandCodesTest, CodesOfTheSettingGetTheMasksInTheirOrder) {
  // Spaces around codes are trimmed and their case is kept. Row "_" with mask 0x7FFFFFFF comes
  // first, and the seven codes get masks 0x1 to 0x40 in the order of the setting.
  SetBrandCodes("K,l, M ,N,O,P,Q");
  EXPECT_EQ(Rows(helper.Settings().GetBrandTable()),
            (std::vector<std::pair<std::string, uint32_t>>{{"_", 0x7FFFFFFF},
                                                           {"K", 0x1},
                                                           {"l", 0x2},
                                                           {"M", 0x4},
                                                           {"N", 0x8},
                                                           {"O", 0x10},
                                                           {"P", 0x20},
                                                           {"Q", 0x40}}));
  // Lookup ignores case. Unknown, empty and multi-letter codes answer nullopt.
  const std::pair<const char*, std::optional<uint32_t>> masks[] = {
      {"k", 0x1},          {"L", 0x2},         {"q", 0x40},          {"_", 0x7FFFFFFF},
      {"A", std::nullopt}, {"", std::nullopt}, {"KL", std::nullopt},
  };
  for (const auto& [code, mask] : masks)
    EXPECT_EQ(helper.Settings().GetBrandMask(code), mask) << code;
  // Mask 5 selects the first and third codes, K and M. Nothing is logged because the setting
  // exists.
  EXPECT_EQ(helper.Settings().GetMakeNotInList(), "('K','M')");  // field 4 is 5
  EXPECT_EQ(install.LogText(), "");
}

TEST_F(BrandCodesTest, WithoutTheSettingThePlaceholdersApplyAndTheLogSaysSoOnce) {
  // The value is removed from the 32-bit view and written only in the 64-bit view, which shows
  // that the other view is never read.
  install.t.registry->OpenKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("BrandCodes");
  SetBrandCodes("K,L,M,N,O,P,Q", RegView::k64);  // not the program's view
  // The placeholders are A to G, and the lookup ignores case, so "c" finds the third mask.
  EXPECT_EQ(helper.Settings().GetBrandMask("c"), 0x4u);
  EXPECT_EQ(helper.Settings().GetMakeNotInList(), "('A','C')");
  {
    // The second object shares the remembered placeholder table, so "K" from the 64-bit view is
    // unknown.
    CInstallHelper other(install.platform, install.t.ui);
    EXPECT_EQ(other.Settings().GetBrandMask("G"), 0x40u);
    EXPECT_EQ(other.Settings().GetBrandMask("K"), std::nullopt);
  }
  EXPECT_EQ(Rows(helper.Settings().GetBrandTable()),
            (std::vector<std::pair<std::string, uint32_t>>{{"_", 0x7FFFFFFF},
                                                           {"A", 0x1},
                                                           {"B", 0x2},
                                                           {"C", 0x4},
                                                           {"D", 0x8},
                                                           {"E", 0x10},
                                                           {"F", 0x20},
                                                           {"G", 0x40}}));
  // Several lookups from two objects produce exactly one log line.
  EXPECT_EQ(install.LogText(),
            "CInstallHelper::Setup\\BrandCodes not set: the built-in placeholder brand codes "
            "A,B,C,D,E,F,G apply\n");
}

// A malformed setting is a configuration error where the table is first needed, and
// it is read again at the next need.
TEST_F(BrandCodesTest, MalformedSettingRaisesTheConfigurationError) {
  // Each text breaks one rule: empty, six or eight codes, a two-letter code, an empty code, a
  // digit, '_', semicolons instead of commas, a code made of non-ASCII bytes, or a letter repeated
  // regardless of case.
  const char* malformed[] = {
      "",
      "A,B,C,D,E,F",
      "A,B,C,D,E,F,G,H",
      "A,B,C,D,E,F,GG",
      "A,B,,D,E,F,G",
      "A,B,C,D,E,F,1",
      "A,B,C,D,E,F,_",
      "A;B;C;D;E;F;G",
      "A,B,C,D,E,F,\xC3\x84",
      "A,b,C,D,E,F,B",  // one letter twice
  };
  const std::string error =
      "Error: Registry value 'Setup\\BrandCodes' is not seven one-letter brand codes separated "
      "by commas";
  // Every entry point that needs the table raises the same error, not only GetBrandTable.
  const std::vector<std::function<void()>> needs = {
      [&] { helper.Settings().GetBrandTable(); },
      [&] { helper.Settings().GetBrandMask("A"); },
      [&] { helper.Settings().GetMakeNotInList(); },
  };
  for (const char* codes : malformed) {
    SCOPED_TRACE(codes);
    // The failure is not remembered, so each new value is read at the next need.
    SetBrandCodes(codes);
    for (const auto& need : needs) {
      try {
        need();
        ADD_FAILURE() << "no error raised";
      } catch (const SetupError& raised) {
        EXPECT_EQ(raised.what(), error);
      }
    }
  }
  // Only string-typed values are accepted: a valid text stored as an expand-string raises, and so
  // does a binary value.
  SetValue("BrandCodes", RegType::kExpandString, RegStringData("A,B,C,D,E,F,G"));
  EXPECT_THROW(helper.Settings().GetBrandTable(), SetupError);
  SetValue("BrandCodes", RegType::kBinary, {'A', ',', 'B'});
  EXPECT_THROW(helper.Settings().GetBrandTable(), SetupError);

  // After the failures a valid setting is read at once, "y" finds the seventh code, and nothing is
  // logged.
  SetBrandCodes("S,T,U,V,W,X,Y");
  EXPECT_EQ(helper.Settings().GetBrandMask("y"), 0x40u);
  EXPECT_EQ(install.LogText(), "");
}

}  // namespace
}  // namespace tavo
