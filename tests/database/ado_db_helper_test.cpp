/*
 * Exercises CAdoDBHelper against SQLite files, reached through a data-access layer whose two
 * provider names are mapped in a registry store to SQLite connection strings. The fixture creates
 * two database files with small tables and maps the providers. It then builds the DataAccess from
 * the registry and the helper from the DataAccess, so the order of the members carries the setup.
 * The tests cover the return codes: 1 for success, 0 for a failed call, -1 for a refused open or
 * nothing opened, and -2 for a failed open. They also cover the text kept by LastError and how
 * selected rows are added to a list or a map.
 */
#include "database/ado_db_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data_access.h"
#include "platform/registry.h"
#include "support/sqlite_file.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// Expected after a call on objects that are not open, behind the prefix "CAdoDBHelper::<method>:
// ".
constexpr char kClosed[] = "Operation is not allowed when the object is closed.";

// Both providers reach SQLite files: Jet by the file's path, SQL Server by
// "<dir>/<database>.db". NoCreat keeps a missing database missing.
class AdoDbHelperTest : public ::testing::Test {
 protected:
  AdoDbHelperTest() {
    // Open's path fills %DataSource%. With NoCreat=1, a missing file fails to connect instead of
    // being created.
    test::MapProvider(*registry_, "Microsoft.Jet.OLEDB.4.0",
                      "Driver=SQLite3;Database=%DataSource%;NoCreat=1;");
    // Open50's database name fills %Database%, so "dbsvrfi" reaches the file server_ creates at
    // <dir>/dbsvrfi.db.
    test::MapProvider(*registry_, "SQLOLEDB",
                      "Driver=SQLite3;Database=" + dir_.path() + "/%Database%.db;NoCreat=1;");
    mdb_.Exec("CREATE TABLE t(v); INSERT INTO t VALUES ('A'), ('B'), ('A');");
    server_.Exec("CREATE TABLE s(v); INSERT INTO s VALUES ('S');");
  }

  test::TempDir dir_;
  // Declared after dir_ because their paths come from it.
  test::SqliteFile mdb_{dir_.Sub("data.mdb")};
  test::SqliteFile server_{dir_.Sub("dbsvrfi.db")};
  std::unique_ptr<Registry> registry_ = std::make_unique<test::StoreFile>();
  // Needs registry_ constructed first, and db_ in turn needs data_, which the declaration order
  // gives.
  std::unique_ptr<DataAccess> data_ = MakeOdbcDataAccess(*registry_);
  CAdoDBHelper db_{*data_};
  std::vector<std::string> list_;
  std::map<std::string, int> set_;
};

TEST_F(AdoDbHelperTest, NothingOpenedAnswersMinusOne) {
  EXPECT_EQ(db_.Open(std::nullopt, "pw"), -1);
  EXPECT_EQ(db_.Open("", std::nullopt), -1);
  EXPECT_EQ(db_.Open50("HOST", std::nullopt, "pw"), -1);
  EXPECT_EQ(db_.Open50("HOST", "", "pw"), -1);
  // No objects exist yet, so nothing can even fail.
  EXPECT_EQ(db_.Exec("DELETE FROM t"), -1);
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t", list_), -1);
  EXPECT_EQ(db_.MySecondSelect("SELECT v FROM t", set_), -1);
  EXPECT_EQ(db_.LastError(), "");
  EXPECT_THAT(list_, IsEmpty());
  // The refused DELETE left all three rows in place.
  EXPECT_EQ(mdb_.Column("SELECT count(*) FROM t"), std::vector<std::string>{"3"});
}

// An open without a database is refused before anything is replaced, so the
// connection opened earlier goes on serving.
TEST_F(AdoDbHelperTest, ARefusedOpenKeepsTheEarlierConnection) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1) << db_.LastError();
  // An empty database path, like a missing one, is refused with -1, and the connection from the
  // open above keeps working for the Exec below.
  EXPECT_EQ(db_.Open("", "pw"), -1);
  EXPECT_EQ(db_.Open50("HOST", std::nullopt, "pw"), -1);
  EXPECT_EQ(db_.Exec("DELETE FROM t WHERE v = 'A'"), 1) << db_.LastError();
  EXPECT_EQ(mdb_.Column("SELECT v FROM t"), std::vector<std::string>{"B"});
  EXPECT_EQ(db_.LastError(), "");
}

TEST_F(AdoDbHelperTest, OpensBothKindsOfDatabase) {
  ASSERT_EQ(db_.Open(mdb_.path(), std::nullopt), 1) << db_.LastError();
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t WHERE v = 'B'", list_), 1) << db_.LastError();
  ASSERT_EQ(db_.Open50("HOST", "dbsvrfi", "secret"), 1) << db_.LastError();
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM s", list_), 1) << db_.LastError();
  EXPECT_THAT(list_, ElementsAre("B", "S"));
  EXPECT_EQ(db_.LastError(), "");
}

TEST_F(AdoDbHelperTest, FailedOpensNameTheirOperation) {
  // A database that cannot be reached gives -2 and an error that names the method and quotes the
  // provider.
  EXPECT_EQ(db_.Open(dir_.Sub("missing.mdb"), "pw"), -2);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::Open: [SQLite]connect failed");
  EXPECT_EQ(db_.Open50("HOST", "nosuchdb", "pw"), -2);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::Open50: [SQLite]connect failed");
}

TEST_F(AdoDbHelperTest, AfterAFailedOpenEveryCallFailsOnTheClosedObjects) {
  ASSERT_EQ(db_.Open(dir_.Sub("missing.mdb"), "pw"), -2);
  // After a failed open the objects exist but are closed, so calls give 0 and the closed message
  // rather than -1.
  EXPECT_EQ(db_.Exec("DELETE FROM t"), 0);
  EXPECT_EQ(db_.LastError(), std::string("CAdoDBHelper::Exec: ") + kClosed);
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t", list_), 0);
  EXPECT_EQ(db_.LastError(), std::string("CAdoDBHelper::MyFirstSelect: ") + kClosed);
  EXPECT_EQ(db_.MySecondSelect("SELECT v FROM t", set_), 0);
  EXPECT_EQ(db_.LastError(), std::string("CAdoDBHelper::MySecondSelect: ") + kClosed);
}

TEST_F(AdoDbHelperTest, AFailedReopenDropsTheEarlierConnection) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  // The failed Open50 drops the earlier connection. Exec then fails, and the three rows in t
  // survive.
  ASSERT_EQ(db_.Open50("HOST", "nosuchdb", "pw"), -2);
  EXPECT_EQ(db_.Exec("DELETE FROM t"), 0);
  EXPECT_EQ(mdb_.Column("SELECT count(*) FROM t"), std::vector<std::string>{"3"});
}

TEST_F(AdoDbHelperTest, AReopenWorksOnTheNewDatabase) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  ASSERT_EQ(db_.Open50("HOST", "dbsvrfi", "pw"), 1);
  EXPECT_EQ(db_.Exec("DELETE FROM s"), 1);
  EXPECT_THAT(server_.Column("SELECT v FROM s"), IsEmpty());
  EXPECT_EQ(mdb_.Column("SELECT count(*) FROM t"), std::vector<std::string>{"3"});
}

TEST_F(AdoDbHelperTest, SelectsCollectIntoListAndSet) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  list_ = {"before"};
  // A key already present keeps its value, so B stays 7 even though B is selected. The new key A
  // gets 1 although it appears twice. The list is appended after "before".
  set_ = {{"B", 7}};
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t ORDER BY rowid", list_), 1);
  EXPECT_EQ(db_.MySecondSelect("SELECT v FROM t ORDER BY rowid", set_), 1);
  EXPECT_THAT(list_, ElementsAre("before", "A", "B", "A"));
  // A key already present keeps its value.
  EXPECT_THAT(set_, ElementsAre(Pair("A", 1), Pair("B", 7)));
}

TEST_F(AdoDbHelperTest, SelectWithoutRowsChangesNothing) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  list_ = {"kept"};
  // A select that matches no rows still succeeds and adds nothing.
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t WHERE v = 'none'", list_), 1);
  EXPECT_EQ(db_.MySecondSelect("SELECT v FROM t WHERE v = 'none'", set_), 1);
  EXPECT_THAT(list_, ElementsAre("kept"));
  EXPECT_THAT(set_, IsEmpty());
}

TEST_F(AdoDbHelperTest, ValuesAreConvertedToText) {
  // An integer, a real and non-ASCII text come back as "12", "1.5" and the same UTF-8 text.
  mdb_.Exec("CREATE TABLE n(v); INSERT INTO n VALUES (12), (1.5), ('Grüße');");
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM n ORDER BY rowid", list_), 1);
  EXPECT_THAT(list_, ElementsAre("12", "1.5", "Grüße"));
}

TEST_F(AdoDbHelperTest, ANullValueFailsTheSelectKeepingEarlierRows) {
  mdb_.Exec("CREATE TABLE n(v); INSERT INTO n VALUES ('X'), (NULL), ('Y');");
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  // Rows are added as they are read, so 'X' is kept when the NULL in the second row fails the call
  // with "Type mismatch."
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM n ORDER BY rowid", list_), 0);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::MyFirstSelect: Type mismatch.");
  EXPECT_EQ(db_.MySecondSelect("SELECT v FROM n ORDER BY rowid", set_), 0);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::MySecondSelect: Type mismatch.");
  EXPECT_THAT(list_, ElementsAre("X"));
  EXPECT_THAT(set_, ElementsAre(Pair("X", 1)));
}

TEST_F(AdoDbHelperTest, ProviderErrorsCarryTheProvidersMessage) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  EXPECT_EQ(db_.Exec("SELEC 1"), 0);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::Exec: [SQLite]near \"SELEC\": syntax error (1)");
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM nosuchtable", list_), 0);
  EXPECT_THAT(db_.LastError(), StartsWith("CAdoDBHelper::MyFirstSelect: [SQLite]"));
  EXPECT_EQ(db_.MySecondSelect("SELEC 1", set_), 0);
  EXPECT_THAT(db_.LastError(), StartsWith("CAdoDBHelper::MySecondSelect: [SQLite]"));
  // A statement that gives no rows has no row set to read.
  EXPECT_EQ(db_.MyFirstSelect("DELETE FROM t WHERE 0", list_), 0);
  EXPECT_EQ(db_.LastError(), std::string("CAdoDBHelper::MyFirstSelect: ") + kClosed);
}

TEST_F(AdoDbHelperTest, LastErrorSurvivesLaterSuccesses) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  // This error stays in LastError through the three successful calls below, including a new open.
  ASSERT_EQ(db_.Exec("SELEC 1"), 0);
  EXPECT_EQ(db_.Exec("DELETE FROM t WHERE v = 'none'"), 1);
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t", list_), 1);
  EXPECT_EQ(db_.Open50("HOST", "dbsvrfi", ""), 1);
  EXPECT_EQ(db_.LastError(), "CAdoDBHelper::Exec: [SQLite]near \"SELEC\": syntax error (1)");
}

TEST_F(AdoDbHelperTest, ExecChangesTheDatabase) {
  ASSERT_EQ(db_.Open(mdb_.path(), ""), 1);
  EXPECT_EQ(db_.Exec("DELETE FROM t WHERE v = 'A'"), 1);
  // A statement that affects no rows still counts as success.
  EXPECT_EQ(db_.Exec("DELETE FROM t WHERE v = 'none'"), 1);
  EXPECT_EQ(mdb_.Column("SELECT v FROM t"), std::vector<std::string>{"B"});
}

// Values are filled in once and as values: a path holding another placeholder's name
// stays that path, and a ';' cannot add attributes of its own.
TEST_F(AdoDbHelperTest, ValuesNeverChangeTheConnectionString) {
  // The file's name looks like another placeholder, yet it opens as the literal path because
  // values are filled in only once.
  test::SqliteFile odd(dir_.Sub("@PWD.mdb"));
  odd.Exec("CREATE TABLE t(v); INSERT INTO t VALUES ('odd');");
  ASSERT_EQ(db_.Open(odd.path(), "secret"), 1) << db_.LastError();
  EXPECT_EQ(db_.MyFirstSelect("SELECT v FROM t", list_), 1);
  EXPECT_THAT(list_, ElementsAre("odd"));

  // A value holding ';' is refused with -2 before any connection is tried, with a message naming
  // the placeholder.
  EXPECT_EQ(db_.Open(mdb_.path() + ";Data Source=" + odd.path(), ""), -2);
  EXPECT_EQ(db_.LastError(),
            "CAdoDBHelper::Open: The value for %DataSource% holds ';', '{' or '}', which "
            "cannot be passed to the ODBC driver.");
  EXPECT_EQ(db_.Open50("HOST", "dbsvrfi;Data Source=x", ""), -2);
  EXPECT_THAT(db_.LastError(), StartsWith("CAdoDBHelper::Open50: The value for %Database%"));
}

}  // namespace
}  // namespace tavo
