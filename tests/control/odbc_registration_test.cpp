/*
 * Checks that RegisterOdbcDataSource writes one data source's values under ODBC.INI in the 32-bit
 * registry view and lists it under "ODBC Data Sources", and that OdbcSystemDirectory picks the
 * driver directory from the environment. The fixture reads back through the same registry object
 * the CInstallHelper was built on. It opens every key afresh, read-only and in the 32-bit view, so
 * each test must register before it reads. ExpectValues compares each expected entry by type and
 * text, and DataSourceNames lists the value names of the data-source key.
 */
#include "control/odbc_registration.h"

#include <gtest/gtest.h>

#include "engine/install_helper.h"
#include "support/installation.h"

namespace tavo {
namespace {

// Key paths in Expected are joined to this root with a backslash, so "Parts\\Engines\\Jet" is read
// from Software\ODBC\ODBC.INI\Parts\Engines\Jet.
constexpr const char* kOdbcIni = "Software\\ODBC\\ODBC.INI";

struct Expected {
  const char* key;  // below ODBC.INI
  const char* name;
  RegType type;
  // For kDword entries the text is parsed with std::stoul, so "25" is compared against the stored
  // number 25.
  std::string text;  // string data, or the number for REG_DWORD
};

class OdbcRegistrationTest : public ::testing::Test {
 protected:
  // What the 32-bit ODBC driver manager would read.
  std::optional<RegValue> Read(const std::string& key, const std::string& name) {
    auto opened = install.t.registry->OpenKey(std::string(kOdbcIni) + "\\" + key, reg_access::kRead,
                                              RegView::k32);
    RegValue value;
    // A missing key and a missing value both give nullopt, so a failure does not tell which of the
    // two was absent.
    if (!opened || opened->QueryValue(name, value) != kRegOk) return std::nullopt;
    return value;
  }
  void ExpectValues(const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
      SCOPED_TRACE(std::string(e.key) + "\\" + e.name);
      const std::optional<RegValue> value = Read(e.key, e.name);
      // ASSERT_TRUE returns from ExpectValues, so entries after the first missing one are not
      // checked.
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(value->type, e.type);
      if (e.type == RegType::kDword) {
        EXPECT_EQ(RegDataToDword(value->data), static_cast<uint32_t>(std::stoul(e.text)));
      } else {
        EXPECT_EQ(RegDataToString(value->data), e.text);
      }
    }
  }
  std::vector<std::string> DataSourceNames() {
    std::vector<std::string> names;
    auto key = install.t.registry->OpenKey(std::string(kOdbcIni) + "\\ODBC Data Sources",
                                           reg_access::kRead, RegView::k32);
    RegValue value;
    // Enumeration stops at the first index EnumValue does not answer with kRegOk; if the key
    // failed to open, the list stays empty.
    for (uint32_t i = 0; key && key->EnumValue(i, value) == kRegOk; ++i)
      names.push_back(value.name);
    return names;
  }

  test::Installation install;
  // Built from members of install, which is declared first and so is constructed first.
  CInstallHelper helper{install.platform, install.t.ui};
};

TEST_F(OdbcRegistrationTest, WritesTheAccessDriverEntries) {
  // As the expected values show, the last argument becomes the directory of the Driver value:
  // "/usr/lib" gives "/usr/lib/odbcjt32.dll".
  RegisterOdbcDataSource(helper, {"Parts", "/srv/Data/parts.mdb", "/srv/Data", "parts.mdb"},
                         "/usr/lib");
  ExpectValues({
      {"Parts", "Driver", RegType::kString, "/usr/lib/odbcjt32.dll"},
      {"Parts", "DBQ", RegType::kString, "/srv/Data/parts.mdb"},
      {"Parts", "DefaultDir", RegType::kString, "/srv/Data"},
      {"Parts", "Description", RegType::kString, "parts.mdb"},
      {"Parts", "DriverId", RegType::kDword, "25"},
      {"Parts", "Exclusive", RegType::kDword, "0"},
      {"Parts", "FIL", RegType::kString, "MS Access"},
      {"Parts", "ReadOnly", RegType::kDword, "0"},
      {"Parts", "SafeTransactions", RegType::kDword, "0"},
      {"Parts", "UID", RegType::kString, ""},
      {"Parts\\Engines\\Jet", "Driver", RegType::kString, "odbcjt32.dll"},
      {"Parts\\Engines\\Jet", "ImplicitCommitSync", RegType::kString, ""},
      {"Parts\\Engines\\Jet", "Threads", RegType::kDword, "3"},
      {"Parts\\Engines\\Jet", "UserCommitSync", RegType::kString, "Yes"},
      {"ODBC Data Sources", "PARTS", RegType::kString, "Microsoft Access Driver (*.mdb)"},
  });
  // The 64-bit view is not where the 32-bit driver looks.
  EXPECT_EQ(install.t.registry->OpenKey(std::string(kOdbcIni) + "\\Parts", reg_access::kRead,
                                        RegView::k64),
            nullptr);
}

TEST_F(OdbcRegistrationTest, RegisteringAgainOverwritesAndKeepsOneListEntry) {
  RegisterOdbcDataSource(helper, {"Parts", "/a/parts.mdb", "/a", "first"}, "/usr/lib");
  // The second name differs only in case, yet it lands in the same "Parts" key, and the list still
  // holds the single upper-cased name "PARTS".
  RegisterOdbcDataSource(helper, {"parts", "/b/parts.mdb", "/b", "second"}, "/usr/lib");
  ExpectValues({{"Parts", "DBQ", RegType::kString, "/b/parts.mdb"},
                {"Parts", "Description", RegType::kString, "second"}});
  EXPECT_EQ(DataSourceNames(), std::vector<std::string>{"PARTS"});
}

TEST_F(OdbcRegistrationTest, PlaceholderNamesInValuesAreStoredAsGiven) {
  // Text that looks like a placeholder is written unchanged into DBQ, Description and the Driver
  // path.
  RegisterOdbcDataSource(helper, {"P", "/x/@MDBDIR/p.mdb", "/x", "see @MDBPATH"}, "/lib@MDBPATH");
  ExpectValues({{"P", "DBQ", RegType::kString, "/x/@MDBDIR/p.mdb"},
                {"P", "Description", RegType::kString, "see @MDBPATH"},
                {"P", "Driver", RegType::kString, "/lib@MDBPATH/odbcjt32.dll"}});
}

TEST(OdbcSystemDirectoryTest, UsrLibUnlessTheEnvironmentNamesAnother) {
  test::OverridingEnvironment env;
  // An empty value falls back to /usr/lib, and a trailing slash is dropped: "/opt/odbc/lib/" gives
  // "/opt/odbc/lib".
  env.values["TAVO_SYSTEM_DIR"] = "";
  EXPECT_EQ(OdbcSystemDirectory(env), "/usr/lib");
  env.values["TAVO_SYSTEM_DIR"] = "/opt/odbc/lib/";
  EXPECT_EQ(OdbcSystemDirectory(env), "/opt/odbc/lib");
}

}  // namespace
}  // namespace tavo
