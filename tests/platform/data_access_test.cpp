/*
 * Tests ADO-style connection strings: parsing into ordered key/value pairs, case-insensitive
 * lookup, quoting that round-trips, and refusal of malformed text. It then tests how
 * OdbcConnectionString turns such a string into an ODBC string, from built-in per-provider
 * templates or a template stored in the registry with %DataSource%-like placeholders. Finally it
 * opens a real ODBC connection through the SQLite3 driver against a file under a temp dir and
 * checks rows, errors and lifetimes.
 */
#include "platform/data_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/sqlite_file.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

TEST(AdoConnectionStringTest, ReadsKeysAndValues) {
  // Keys keep their case and order, and spaces after ';' are dropped. The value runs to the next
  // ';', so "Pwd=x=y" keeps "x=y".
  const auto parsed = ParseAdoConnectionString(
      "Provider=SQLOLEDB;Data Source=HOST\\TAVOWINDB; Database=dbsvrfi; uid=sa; Pwd=x=y");
  ASSERT_TRUE(parsed);
  EXPECT_THAT(*parsed,
              ElementsAre(Pair("Provider", "SQLOLEDB"), Pair("Data Source", "HOST\\TAVOWINDB"),
                          Pair("Database", "dbsvrfi"), Pair("uid", "sa"), Pair("Pwd", "x=y")));
  // The lookup ignores case and returns a pointer, or nullptr when absent. "Password" is not
  // matched to "Pwd" here.
  EXPECT_EQ(*FindAdoAttribute(*parsed, "DATA SOURCE"), "HOST\\TAVOWINDB");
  EXPECT_EQ(FindAdoAttribute(*parsed, "Password"), nullptr);
}

TEST(AdoConnectionStringTest, QuotedValuesAreTakenLiterally) {
  // A doubled quote inside quotes stands for one quote. Unquoted values lose surrounding blanks
  // ("C=  " gives ""), while quoted ones keep them.
  const auto parsed = ParseAdoConnectionString("A=\"x;y\"\"z\" ; B='it''s' ;C=  ;D=\" padded \"");
  ASSERT_TRUE(parsed);
  EXPECT_THAT(*parsed, ElementsAre(Pair("A", "x;y\"z"), Pair("B", "it's"), Pair("C", ""),
                                   Pair("D", " padded ")));
}

TEST(AdoConnectionStringTest, MalformedTextsAreRefused) {
  // In turn these are: no '=', an unclosed quote, text after a closing quote, an empty key, and a
  // part without '=' in the middle.
  for (const char* text : {"Provider", "A=\"open", "A=\"x\"y;B=1", "=v", "A=1;junk;B=2"}) {
    EXPECT_FALSE(ParseAdoConnectionString(text)) << text;
  }
}

TEST(AdoConnectionStringTest, QuotingRoundTripsEveryValue) {
  for (const std::string value :
       {"plain", "", "a;b", "\"lead", "'lead", "in\"side", " blank", "tail ", "x;Pwd=y"}) {
    const std::string quoted = QuoteAdoValue(value);
    const auto parsed = ParseAdoConnectionString("K=" + quoted + ";Next=1");
    ASSERT_TRUE(parsed) << quoted;
    EXPECT_THAT(*parsed, ElementsAre(Pair("K", value), Pair("Next", "1"))) << quoted;
  }
  EXPECT_EQ(QuoteAdoValue("plain"), "plain");
}

class OdbcMappingTest : public ::testing::Test {
 protected:
  std::unique_ptr<Registry> registry_ = std::make_unique<test::StoreFile>();
  std::string error_;
};

TEST_F(OdbcMappingTest, BuiltInDefaultsServeBothProviders) {
  EXPECT_EQ(OdbcConnectionString(*registry_,
                                 "Provider=SQLOLEDB;Data Source=H\\TAVOWINDB; Database=db; "
                                 "uid=sa; Pwd=pw",
                                 error_),
            "Driver=FreeTDS;Server=H\\TAVOWINDB;Database=db;UID=sa;PWD=pw;TDS_Version=7.3;"
            "ClientCharset=UTF-8;");
  // The Jet template uses only the data source. The password and Mode are dropped.
  EXPECT_EQ(OdbcConnectionString(*registry_,
                                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;"
                                 "Jet OLEDB:Database Password=pw;Mode=19;",
                                 error_),
            "Driver=MDBTools;DBQ=/d/a.mdb;");
}

TEST_F(OdbcMappingTest, RegistrySettingReplacesTheDefault) {
  // Given in lower case yet used for "SQLOLEDB", so the provider lookup ignores case. Server,
  // Initial Catalog, User ID and Password fill the same placeholders as Data Source, Database, uid
  // and Pwd.
  test::MapProvider(*registry_, "sqloledb",
                    "Driver=X;S=%DataSource%;D=%Database%;U=%User%;P=%Password%;");
  EXPECT_EQ(OdbcConnectionString(*registry_,
                                 "Provider=SQLOLEDB;Server=h;Initial Catalog=c;User ID=u;"
                                 "Password=p",
                                 error_),
            "Driver=X;S=h;D=c;U=u;P=p;");
  // The Jet database password wins over the workgroup password.
  test::MapProvider(*registry_, "Microsoft.Jet.OLEDB.4.0", "P=%Password%;U=%User%");
  EXPECT_EQ(OdbcConnectionString(*registry_,
                                 "Provider=Microsoft.Jet.OLEDB.4.0;Password=w;"
                                 "Jet OLEDB:Database Password=db",
                                 error_),
            "P=db;U=");
}

TEST_F(OdbcMappingTest, UnknownProviderOrMalformedStringFails) {
  // A missing Provider gives the same message as an unknown one.
  EXPECT_FALSE(OdbcConnectionString(*registry_, "Provider=MSDAORA;Data Source=x", error_));
  EXPECT_EQ(error_, "Provider cannot be found. It may not be properly installed.");
  EXPECT_FALSE(OdbcConnectionString(*registry_, "Data Source=x", error_));
  EXPECT_EQ(error_, "Provider cannot be found. It may not be properly installed.");
  EXPECT_FALSE(OdbcConnectionString(*registry_, "Provider=\"SQLOLEDB", error_));
  EXPECT_EQ(error_,
            "Format of the initialization string is not valid.");
}

TEST_F(OdbcMappingTest, ValuesThatWouldAddDriverAttributesAreRefused) {
  // After parsing, these values contain ';', '{' or '}', any of which could add or end an ODBC
  // attribute. The error names the placeholder but never echoes the value.
  for (const char* password : {"\"a;NoCreat=0\"", "{x}", "a}b"}) {
    EXPECT_FALSE(OdbcConnectionString(
        *registry_, std::string("Provider=SQLOLEDB;Data Source=h;Pwd=") + password, error_))
        << password;
    EXPECT_EQ(error_,
              "The value for %Password% holds ';', '{' or '}', which cannot be passed to the "
              "ODBC driver.");
    EXPECT_THAT(error_, Not(HasSubstr("NoCreat")));
  }
  // A value the template does not use cannot do harm.
  EXPECT_TRUE(OdbcConnectionString(
      *registry_, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a.mdb;Pwd=\"x;y\"", error_));
}

class OdbcSqliteTest : public ::testing::Test {
 protected:
  OdbcSqliteTest() {
    test::MapProvider(*registry_, "SQLOLEDB",
                      "Driver=SQLite3;Database=" + dir_.path() + "/%Database%.db;NoCreat=1;");
    db_.Exec("CREATE TABLE t(x); INSERT INTO t VALUES ('A'), (NULL), (12), ('Grüße');");
  }
  std::unique_ptr<DbConnection> Open(const std::string& database) {
    return data_->Open("Provider=SQLOLEDB;Data Source=h; Database=" + database, error_);
  }

  // Members are built in declaration order: dir_ before db_, which uses its path, and registry_
  // before data_.
  test::TempDir dir_;
  test::SqliteFile db_{dir_.Sub("main.db")};
  std::unique_ptr<Registry> registry_ = std::make_unique<test::StoreFile>();
  std::unique_ptr<DataAccess> data_ = MakeOdbcDataAccess(*registry_);
  std::string error_;
};

TEST_F(OdbcSqliteTest, ReadsTheFirstColumnAsText) {
  auto connection = Open("main");
  ASSERT_NE(connection, nullptr) << error_;
  auto rows = connection->Query("SELECT x, 'ignored' FROM t ORDER BY rowid", error_);
  ASSERT_NE(rows, nullptr) << error_;
  std::vector<std::string> seen;
  std::optional<std::string> value;
  while (rows->Next(value, error_) == DbRows::Fetch::kRow) seen.push_back(value.value_or("<null>"));
  EXPECT_THAT(seen, ElementsAre("A", "<null>", "12", "Grüße"));
}

TEST_F(OdbcSqliteTest, ReadsValuesLongerThanOnePiece) {
  const std::string text(3000, 'x');
  // 3000 ASCII bytes plus a multibyte character, longer than one piece of the fetch.
  db_.Exec("CREATE TABLE long(v); INSERT INTO long VALUES ('" + text + "ä');");
  auto connection = Open("main");
  ASSERT_NE(connection, nullptr) << error_;
  auto rows = connection->Query("SELECT v FROM long", error_);
  ASSERT_NE(rows, nullptr) << error_;
  std::optional<std::string> value;
  ASSERT_EQ(rows->Next(value, error_), DbRows::Fetch::kRow) << error_;
  EXPECT_EQ(value, text + "ä");
  EXPECT_EQ(rows->Next(value, error_), DbRows::Fetch::kEnd);
}

TEST_F(OdbcSqliteTest, StatementsReportTheProvidersMessage) {
  auto connection = Open("main");
  ASSERT_NE(connection, nullptr) << error_;
  // A DELETE that matches no row still succeeds.
  EXPECT_TRUE(connection->Execute("DELETE FROM t WHERE x = 'none'", error_)) << error_;
  EXPECT_TRUE(connection->Execute("DELETE FROM t WHERE x = 'A'", error_)) << error_;
  EXPECT_EQ(db_.Column("SELECT count(*) FROM t"), std::vector<std::string>{"3"});
  EXPECT_FALSE(connection->Execute("SELEC 1", error_));
  EXPECT_EQ(error_, "[SQLite]near \"SELEC\": syntax error (1)");
  EXPECT_EQ(connection->Query("SELEC 1", error_), nullptr);
  EXPECT_EQ(error_, "[SQLite]near \"SELEC\": syntax error (1)");
  // A statement that returns no rows gives no DbRows from Query, only kClosedObjectMessage.
  EXPECT_EQ(connection->Query("DELETE FROM t", error_), nullptr);
  EXPECT_EQ(error_, kClosedObjectMessage);
}

TEST_F(OdbcSqliteTest, OpeningAMissingDatabaseFails) {
  EXPECT_EQ(Open("missing"), nullptr);
  // The missing file is not created because of NoCreat=1, so the connection fails.
  EXPECT_EQ(error_, "[SQLite]connect failed");
  test::MapProvider(*registry_, "SQLOLEDB", "Driver=NoSuchDriver;");
  EXPECT_EQ(Open("main"), nullptr);
  EXPECT_THAT(error_, HasSubstr("[unixODBC][Driver Manager]"));
}

TEST_F(OdbcSqliteTest, RowsOutliveTheirConnectionSafely) {
  auto connection = Open("main");
  ASSERT_NE(connection, nullptr) << error_;
  auto rows = connection->Query("SELECT x FROM t ORDER BY rowid", error_);
  ASSERT_NE(rows, nullptr) << error_;
  // The connection is destroyed first, and the rows must still fetch.
  connection.reset();
  std::optional<std::string> value;
  ASSERT_EQ(rows->Next(value, error_), DbRows::Fetch::kRow) << error_;
  EXPECT_EQ(value, "A");
}

}  // namespace
}  // namespace tavo
