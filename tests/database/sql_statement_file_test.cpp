/*
 * Tests how CInstallHelper writes, collects and runs the setup SQL file, an XML list of statements
 * in the product's data directory. The fixture builds an installation with a configuration, a
 * language list and a credentials file. It maps both OLE DB providers onto SQLite files, so
 * ExecXmlSqlFile50 (the SQL Server path) and ExecXmlSqlFile (the Jet path) run real SQL. A run
 * takes the first "sqlfirstselectitem" and the first "sqlsecondselectitem". Each candidate from
 * the first that the second does not return is put into every "sqlnewdeleteitem" as @VTYP6, and
 * its first four characters as @VTYP3. The tests then check the tables and the log.
 */
#include "database/sql_statement_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/xml_document.h"
#include "support/installation.h"
#include "support/sqlite_file.h"

namespace tavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The sa password placed in the credentials file; the SQL Server database files carry it in their
// names, and the log must never contain it.
constexpr char kAdminPassword[] = "sa_secret_1";
// The password stored under number 1 in the credentials file for the Jet path; number 2 has none.
constexpr char kJetPassword1[] = "3333CCCC";
constexpr char kSetupKey[] = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
constexpr char kLanguagesKey[] = "SOFTWARE\\Norvent AG\\TavoWin\\Languages";

// Dealer V1234, branch B77, data version 50, media 1, brands 1 and 2 ("A", "B");
// German and British English installed.
constexpr char kConfiguration[] = "V1234-B77-50-1-3";

// Each test gets a fresh installation whose opens reach SQLite files below the test directory.
class SqlStatementFileTest : public ::testing::Test {
 protected:
  SqlStatementFileTest() {
    // The dealer and branch in this configuration fill @VZ_NR and @BETR_NR, giving 'V1234' and
    // 'B77' in the second select. Its brands give @makeNotIn = ('A','B').
    SetConfiguration(kConfiguration);
    // These two languages make @lngNotIn expand to ('de-DE','en-GB'), as the run's log shows.
    SetLanguages({1031, 2057});
    // The SQL file is written into this directory; removing it makes saving fail.
    install.t.fs.CreateDirectories(install.productDir() + "data");
    // The credentials file is readable by its owner only, and the program finds it through this
    // variable.
    install.env.values["TAVO_CREDENTIALS"] =
        install.WriteFile("etc/credentials.conf",
                          std::string("SqlAdminPassword=") + kAdminPassword +
                              "\nNumberedJetPasswords.1=" + kJetPassword1 + "\n",
                          0600);
    // A SQL Server database is the SQLite file named by the database and the password
    // of sa, so an open with a wrong or empty password fails as it would on a server.
    install.t.fs.CreateDirectories(install.t.dir.Sub("sql"));
    // %Database% and %Password% are filled in on open. So DBSVRFI with sa's password opens
    // "DBSVRFI-sa_secret_1.db", and NoCreat=1 makes any other name fail to connect instead of
    // creating an empty file.
    MapProvider(*install.t.registry, "SQLOLEDB",
                "Driver=SQLite3;Database=" + install.t.dir.Sub("sql") +
                    "/%Database%-%Password%.db;NoCreat=1;");
    // On the Jet path the data source is the MDB path itself, so the SQLite file must exist under
    // that name.
    MapProvider(*install.t.registry, "Microsoft.Jet.OLEDB.4.0",
                "Driver=SQLite3;Database=%DataSource%;NoCreat=1;");
  }

  // The configuration is stored as binary bytes that end in a NUL, which the text itself lacks.
  void SetConfiguration(const std::string& text) {
    // Copies the characters byte by byte.
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    install.t.registry->CreateKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
        ->SetValue("Configuration", RegType::kBinary, data);
  }

  // LANGID#1.. hold `lcids`; `countOf` claims `count` values (a gap when larger).
  void SetLanguages(const std::vector<uint32_t>& lcids, std::optional<uint32_t> count = {}) {
    // The list is written to the 32-bit view, where the program reads it.
    auto key = install.t.registry->CreateKey(kLanguagesKey, reg_access::kAllAccess, RegView::k32);
    // With `count` larger than the list, countOf names numbers that have no LANGID value.
    key->SetValue("countOf", RegType::kDword,
                  RegDwordData(count.value_or(static_cast<uint32_t>(lcids.size()))));
    // Values are numbered from 1: LANGID#1, LANGID#2, and so on.
    for (size_t i = 0; i < lcids.size(); ++i) {
      key->SetValue("LANGID#" + std::to_string(i + 1), RegType::kDword, RegDwordData(lcids[i]));
    }
  }

  // The one path that every write, read and run below uses.
  std::string SqlFilePath() const { return install.productDir() + "data/setupSql.xml"; }
  void WriteSqlFile(const std::string& body) {
    // Wraps the items in a <root> document element; ASSERT stops the test if the write fails.
    ASSERT_TRUE(install.t.fs.WriteFileAtomic(SqlFilePath(), "<root>" + body + "</root>"));
  }
  std::string ReadSqlFile() const { return TempDir::Read(SqlFilePath()); }

  // The SQL Server database `name` as sa's password opens it.
  SqliteFile ServerDatabase(const std::string& name) const {
    // Must build the same name as the SQLOLEDB mapping, or the test would open a different file
    // than the program does.
    return SqliteFile(install.t.dir.Sub("sql/" + name + "-" + kAdminPassword + ".db"));
  }

  // Splits the installation log into lines, one per logged open, statement or error.
  std::vector<std::string> LogLines() const { return Installation::Lines(install.LogText()); }

  // Declared before `helper`, so it is built first; the helper's constructor takes its platform
  // and UI.
  Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
};

// `attributes` must begin with a space, as every call below passes it, e.g. " passwd=\"1\"
// dbq=\"DBSVRFI\"".
std::string Item(const std::string& kind, const std::string& attributes,
                 const std::string& statement) {
  return "<" + kind + attributes + ">" + statement + "</" + kind + ">";
}

// ---- Running the file ----

constexpr char kFirstSelect[] =
    "SELECT DISTINCT MARKE||VERKAUFSTYP FROM EINSCHRNKNG_PREMIUM ORDER BY 1";
// Its placeholders are filled from the configuration, so it returns only the premium rows of
// dealer V1234 and branch B77, here just 'B5678ZZ'.
constexpr char kSecondSelect[] =
    "SELECT DISTINCT MARKE||VERKAUFSTYP FROM EINSCHRNKNG_PREMIUM WHERE VZ_NR='@VZ_NR' AND "
    "BETR_NR='@BETR_NR'";

// A dealer database: brands and languages, the premium range of vehicle types, and two
// tables of vehicle types matched on the whole type and on its first four characters.
void FillDealerDatabase(const SqliteFile& db) {
  // VT3 holds 'A12' and 'A1234' beside 'A123', so the test shows that LIKE without wildcards
  // deletes only the exact four-character value.
  db.Exec(
      "CREATE TABLE MARKE(MARKE, SPRACHKENNZEICHEN);"
      "INSERT INTO MARKE VALUES ('A','de-DE'), ('B','en-GB'), ('C','de-DE'), ('A','fr-FR');"
      "CREATE TABLE EINSCHRNKNG_PREMIUM(MARKE, VERKAUFSTYP, VZ_NR, BETR_NR);"
      "INSERT INTO EINSCHRNKNG_PREMIUM VALUES ('A','1234XY','9999','1'),"
      " ('B','5678ZZ','V1234','B77'), ('C','9012QQ','9999','1'), ('A','1234XY','8888','2');"
      "CREATE TABLE VT6(v); INSERT INTO VT6 VALUES ('A1234XY'), ('B5678ZZ'), ('C9012QQ'),"
      " ('D0000');"
      "CREATE TABLE VT3(v); INSERT INTO VT3 VALUES ('A123'), ('B567'), ('C901'), ('A12'),"
      " ('A1234');");
}

// Two deletes per candidate. For 'A1234XY', VT6 loses 'A1234XY' and VT3 loses 'A123'.
const std::string kNewDeletes = Item("sqlnewdeleteitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                                     "DELETE FROM VT6 WHERE v LIKE '@VTYP6'") +
                                Item("sqlnewdeleteitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                                     "DELETE FROM VT3 WHERE v LIKE '@VTYP3'");

// Plain statements run in file order whether or not earlier ones failed; then the select pair
// picks the candidates for the deletes.
TEST_F(SqlStatementFileTest, RunsTheWholeFileAgainstTheServerDatabases) {
  // The file name includes sa's password, so only an open with that password reaches it.
  const SqliteFile db = ServerDatabase("DBSVRFI");
  // Fills the tables the statements act on.
  FillDealerDatabase(db);
  WriteSqlFile(Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                    "DELETE FROM MARKE WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn") +
               Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                    "DELETE FROM MARKE WHERE MARKE NOT IN @makeNotIn") +
               // Without a password number the password is empty: the open fails, and so does
               // the statement, which would otherwise have emptied the table.
               Item("sqlitem", " dbq=\"DBSVRFI\"", "DELETE FROM MARKE") +
               Item("sqlitem", " passwd=\"1\" dbq=\"NODB\"", "DELETE FROM MARKE") +
               Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "DELETE FROM NOSUCHTABLE") +
               Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", kFirstSelect) +
               Item("sqlsecondselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", kSecondSelect) +
               kNewDeletes);

  // Returns true although several items failed; each failure shows up only in the log.
  EXPECT_TRUE(helper.ExecXmlSqlFile50());

  // The first delete removed ('A','fr-FR') and the second removed ('C','de-DE').
  EXPECT_THAT(db.Column("SELECT MARKE||'/'||SPRACHKENNZEICHEN FROM MARKE ORDER BY 1"),
              ElementsAre("A/de-DE", "B/en-GB"));
  // Candidates A1234XY, B5678ZZ and C9012QQ; the second select keeps B5678ZZ, so the other two are
  // deleted and 'D0000', never a candidate, stays.
  EXPECT_THAT(db.Column("SELECT v FROM VT6 ORDER BY 1"), ElementsAre("B5678ZZ", "D0000"));
  // The prefixes 'A123' and 'C901' went; 'A12' and 'A1234' do not match them exactly.
  EXPECT_THAT(db.Column("SELECT v FROM VT3 ORDER BY 1"), ElementsAre("A12", "A1234", "B567"));
  // After a failed open the statement is still attempted and fails on the closed connection.
  const std::string closed = "Operation is not allowed when the object is closed.";
  EXPECT_THAT(
      LogLines(),
      ElementsAre(
          "OK :TESTHOST: DBSVRFI",
          "OK :DBSVRFI: DELETE FROM MARKE WHERE SPRACHKENNZEICHEN NOT IN ('de-DE','en-GB')",
          "OK :TESTHOST: DBSVRFI", "OK :DBSVRFI: DELETE FROM MARKE WHERE MARKE NOT IN ('A','B')",
          "ERR:TESTHOST: DBSVRFI: CAdoDBHelper::Open50: [SQLite]connect failed",
          "ERR:DBSVRFI: DELETE FROM MARKE: CAdoDBHelper::Exec: " + closed,
          "ERR:TESTHOST: NODB: CAdoDBHelper::Open50: [SQLite]connect failed",
          "ERR:NODB: DELETE FROM MARKE: CAdoDBHelper::Exec: " + closed, "OK :TESTHOST: DBSVRFI",
          "ERR:DBSVRFI: DELETE FROM NOSUCHTABLE: CAdoDBHelper::Exec: [SQLite]no such table: "
          "NOSUCHTABLE (1)",
          std::string("OK :DBSVRFI: ") + kFirstSelect,
          "OK :DBSVRFI: SELECT DISTINCT MARKE||VERKAUFSTYP FROM EINSCHRNKNG_PREMIUM WHERE "
          "VZ_NR='V1234' AND BETR_NR='B77'",
          "OK :DBSVRFI: DELETE FROM VT6 WHERE v LIKE 'A1234XY'",
          "OK :DBSVRFI: DELETE FROM VT3 WHERE v LIKE 'A123'",
          "OK :DBSVRFI: DELETE FROM VT6 WHERE v LIKE 'C9012QQ'",
          "OK :DBSVRFI: DELETE FROM VT3 WHERE v LIKE 'C901'"));
  // The sa password filled in for %Password% must appear in no log line.
  EXPECT_THAT(install.LogText(), Not(HasSubstr(kAdminPassword)));
}

// The candidate "O'Neil" is built as 'O' || "'Neil", and its quote must be doubled to stay one SQL
// literal.
TEST_F(SqlStatementFileTest, ACandidateWithAQuoteReachesItsLiteralDoubled) {
  // Only the tables the select and the two deletes use are created here.
  const SqliteFile db = ServerDatabase("DBSVRFI");
  db.Exec(
      "CREATE TABLE EINSCHRNKNG_PREMIUM(MARKE, VERKAUFSTYP, VZ_NR, BETR_NR);"
      "INSERT INTO EINSCHRNKNG_PREMIUM VALUES ('O', '''Neil', '1', '1');"
      "CREATE TABLE VT6(v); INSERT INTO VT6 VALUES ('O''Neil'), ('ONeil');"
      "CREATE TABLE VT3(v); INSERT INTO VT3 VALUES ('O''Ne'), ('O''N');");
  // Without a second select nothing is kept.
  WriteSqlFile(Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", kFirstSelect) +
               kNewDeletes);

  // Runs the first select and the deletes; there is no second select.
  EXPECT_TRUE(helper.ExecXmlSqlFile50());

  // 'ONeil' stays, so the doubled literal matched only the value with the quote.
  EXPECT_THAT(db.Column("SELECT v FROM VT6"), ElementsAre("ONeil"));
  // The prefix is "O'Ne", four characters, so "O'N" stays.
  EXPECT_THAT(db.Column("SELECT v FROM VT3"), ElementsAre("O'N"));
  EXPECT_THAT(LogLines(), ElementsAre(std::string("OK :DBSVRFI: ") + kFirstSelect,
                                      "OK :DBSVRFI: DELETE FROM VT6 WHERE v LIKE 'O''Neil'",
                                      "OK :DBSVRFI: DELETE FROM VT3 WHERE v LIKE 'O''Ne'"));
}

// Only the first select of each kind runs. If the second "sqlsecondselectitem" had run, C9012QQ
// would have been kept.
TEST_F(SqlStatementFileTest, OnlyTheFirstOfSeveralSelectsRuns) {
  const SqliteFile db = ServerDatabase("DBSVRFI");
  FillDealerDatabase(db);
  // The first select yields the single candidate 'C9012QQ'.
  WriteSqlFile(Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT 'C9012QQ'") +
               Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT 'A1234XY'") +
               Item("sqlsecondselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT 'nothing'") +
               Item("sqlsecondselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT 'C9012QQ'") +
               kNewDeletes);

  // The run succeeds even with items that never run.
  EXPECT_TRUE(helper.ExecXmlSqlFile50());

  // Only C9012QQ was a candidate, and 'nothing' did not keep it, so only C9012QQ is gone.
  EXPECT_THAT(db.Column("SELECT v FROM VT6 ORDER BY 1"),
              ElementsAre("A1234XY", "B5678ZZ", "D0000"));
}

// An empty result, a syntax error and a read failing part-way all keep nothing, so every candidate
// is deleted.
TEST_F(SqlStatementFileTest, AFailingOrEmptySecondSelectKeepsNothing) {
  // The last one fails on its NULL after it has read a value to keep.
  for (const char* secondSelect :
       {"SELECT v FROM VT6 WHERE 0", "SELEC 1", "SELECT 'B5678ZZ' UNION ALL SELECT NULL"}) {
    // Names the failing statement in any failure message.
    SCOPED_TRACE(secondSelect);
    // Each round reuses the same file, so its tables are dropped and filled again.
    const SqliteFile db = ServerDatabase("DBSVRFI");
    db.Exec(
        "DROP TABLE IF EXISTS VT6; DROP TABLE IF EXISTS VT3; DROP TABLE IF EXISTS "
        "EINSCHRNKNG_PREMIUM; DROP TABLE IF EXISTS MARKE;");
    FillDealerDatabase(db);
    WriteSqlFile(Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", kFirstSelect) +
                 Item("sqlsecondselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", secondSelect) +
                 kNewDeletes);

    // The run still reports success.
    EXPECT_TRUE(helper.ExecXmlSqlFile50());

    // A1234XY, B5678ZZ and C9012QQ were all deleted, even B5678ZZ, which the third select read
    // before failing.
    EXPECT_THAT(db.Column("SELECT v FROM VT6"), ElementsAre("D0000"));
  }
}

// An empty first select ends the run of the pair: no second select and no deletes are logged.
TEST_F(SqlStatementFileTest, NoCandidatesMeansNoSecondSelectAndNoDeletes) {
  const SqliteFile db = ServerDatabase("DBSVRFI");
  FillDealerDatabase(db);
  WriteSqlFile(
      Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT v FROM VT6 WHERE 0") +
      Item("sqlsecondselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", kSecondSelect) + kNewDeletes);

  EXPECT_TRUE(helper.ExecXmlSqlFile50());

  EXPECT_THAT(LogLines(), ElementsAre("OK :DBSVRFI: SELECT v FROM VT6 WHERE 0"));
  EXPECT_THAT(db.Column("SELECT count(*) FROM VT6"), ElementsAre("4"));
}

// The first select fails at the NULL in row 2, yet 'A1234XY' from row 1 stays a candidate and is
// deleted.
TEST_F(SqlStatementFileTest, AFailedFirstSelectKeepsTheRowsReadBeforeIt) {
  const SqliteFile db = ServerDatabase("DBSVRFI");
  FillDealerDatabase(db);
  // Rowid order puts the NULL between two usable values.
  db.Exec("CREATE TABLE C(v); INSERT INTO C VALUES ('A1234XY'), (NULL), ('C9012QQ');");
  WriteSqlFile(Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                    "SELECT v FROM C ORDER BY rowid") +
               kNewDeletes);

  EXPECT_TRUE(helper.ExecXmlSqlFile50());

  // 'A1234XY' was the only candidate, so 'C9012QQ' after the NULL stays.
  EXPECT_THAT(db.Column("SELECT v FROM VT6 ORDER BY 1"),
              ElementsAre("B5678ZZ", "C9012QQ", "D0000"));
  // The read failure is logged against the first select and names the method that read it.
  EXPECT_EQ(LogLines()[0],
            "ERR:DBSVRFI: SELECT v FROM C ORDER BY rowid: CAdoDBHelper::MyFirstSelect: Type "
            "mismatch.");
}

// Opens the MDB files of the data directory. Paths are logged instead of a host and a database
// name.
TEST_F(SqlStatementFileTest, TheJetPathOpensTheMdbFilesOfTheDataDirectory) {
  // Written in another case than the file asks for, as a Windows medium may have it.
  const SqliteFile mdb(install.productDir() + "data/dbsvrfi.mdb");
  // The SQLite file stands at the MDB path because the Jet mapping opens %DataSource% directly.
  FillDealerDatabase(mdb);
  WriteSqlFile(Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"",
                    "DELETE FROM MARKE WHERE MARKE NOT IN @makeNotIn") +
               Item("sqlitem", " passwd=\"1\" dbq=\"NODB\"", "DELETE FROM MARKE") +
               Item("sqlfirstselectitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "SELECT 'D0000'") +
               kNewDeletes);

  // The Jet path is ExecXmlSqlFile, not ExecXmlSqlFile50.
  EXPECT_TRUE(helper.ExecXmlSqlFile());

  // The lower-case name is the one logged, so the file asked for as DBSVRFI was found in another
  // case.
  const std::string mdbPath = install.productDir() + "data/dbsvrfi.mdb";
  // With no file to match, the asked-for name is logged with ".mdb" added.
  const std::string missing = install.productDir() + "data/NODB.mdb";
  // The candidate 'D0000' from the single select, with no second select, deletes 'D0000' from VT6
  // and its prefix 'D000' from VT3.
  EXPECT_THAT(LogLines(),
              ElementsAre("OK :" + mdbPath,
                          "OK :" + mdbPath + ": DELETE FROM MARKE WHERE MARKE NOT IN ('A','B')",
                          "ERR:" + missing + ": CAdoDBHelper::Open: [SQLite]connect failed",
                          "ERR:" + missing +
                              ": DELETE FROM MARKE: CAdoDBHelper::Exec: "
                              "Operation is not allowed when the object is closed.",
                          "OK :" + mdbPath + ": SELECT 'D0000'",
                          "OK :" + mdbPath + ": DELETE FROM VT6 WHERE v LIKE 'D0000'",
                          "OK :" + mdbPath + ": DELETE FROM VT3 WHERE v LIKE 'D000'"));
  // The @makeNotIn delete removed brand C here as well.
  EXPECT_THAT(mdb.Column("SELECT DISTINCT MARKE FROM MARKE ORDER BY 1"), ElementsAre("A", "B"));
  // Of the four rows only 'D0000' was deleted.
  EXPECT_THAT(mdb.Column("SELECT count(*) FROM VT6"), ElementsAre("3"));
}

// The passwd attribute picks a numbered Jet password from the credentials file.
TEST_F(SqlStatementFileTest, TheJetPathOpensWithTheNumberedJetPassword) {
  // Here the password alone picks the database file.
  MapProvider(*install.t.registry, "Microsoft.Jet.OLEDB.4.0",
              "Driver=SQLite3;Database=" + install.t.dir.Sub("jet-") + "%Password%.db;NoCreat=1;");
  // Only a password of "3333CCCC" opens this file.
  SqliteFile(install.t.dir.Sub(std::string("jet-") + kJetPassword1 + ".db"))
      .Exec("CREATE TABLE T(v); INSERT INTO T VALUES (1);");
  // Number 2 has no password in the credentials file.
  WriteSqlFile(Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "DELETE FROM T") +
               Item("sqlitem", " passwd=\"2\" dbq=\"IPSVRSNK\"", "DELETE FROM T"));

  // The run succeeds even though the second item fails.
  EXPECT_TRUE(helper.ExecXmlSqlFile());

  // The expected lines are the open and statement of item one, then the failed open and failed
  // statement of item two.
  const std::vector<std::string> lines = LogLines();
  // Four lines means both items were tried.
  ASSERT_EQ(lines.size(), 4u);
  // No DBSVRFI file is in the data directory, so the path is built from the name as the XML gives
  // it.
  EXPECT_EQ(lines[1], "OK :" + install.productDir() + "data/DBSVRFI.mdb: DELETE FROM T");
  // An empty password selects "jet-.db", which does not exist.
  EXPECT_THAT(lines[2], HasSubstr("CAdoDBHelper::Open: [SQLite]connect failed"));
  // The Jet password, like sa's, never reaches the log.
  EXPECT_THAT(install.LogText(), Not(HasSubstr(kJetPassword1)));
}

TEST_F(SqlStatementFileTest, WithoutAProductDirectoryThereIsNoFileToWriteOrRun) {
  // The settings held in memory are reset and a new helper is built, so the deleted value is the
  // one that is read.
  InstallationSettingsMemory::Reset();
  install.t.registry
      ->OpenKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("ProductDir");
  // A fresh helper that reads the settings after ProductDir is gone.
  CInstallHelper other{install.platform, install.t.ui};
  // Version 50 is set so that collecting statements would otherwise add them.
  other.Run().SetDataVersion(50);
  // Without a product directory there is no path, and every operation below gives up.
  EXPECT_EQ(other.GetSetupSqlXmlPath(), "");
  // No file can be written.
  EXPECT_FALSE(other.WriteSqlStatementToXml(1, "DBSVRFI", "DELETE FROM MARKE", 0));
  // No statements are added, so the count is 0.
  EXPECT_EQ(other.AddSqlStatementsForFile("/p/data/dbsvrfi.mdb"), 0);
  // With no file there is nothing to run.
  EXPECT_FALSE(other.ExecXmlSqlFile());
  // The SQL Server path gives up the same way.
  EXPECT_FALSE(other.ExecXmlSqlFile50());
  // Nothing was attempted, so there is no warning either.
  EXPECT_THAT(install.t.ui.boxes, IsEmpty());
  // No file was created anywhere.
  EXPECT_FALSE(install.t.fs.FileExists(SqlFilePath()));
}

// A missing file is not an error: both runs return false and log nothing.
TEST_F(SqlStatementFileTest, NoFileMeansNothingToDoAndNothingLogged) {
  // The Jet path finds no file.
  EXPECT_FALSE(helper.ExecXmlSqlFile());
  // The SQL Server path finds no file either.
  EXPECT_FALSE(helper.ExecXmlSqlFile50());
  EXPECT_EQ(install.LogText(), "");
}

// Both paths log the same line, whose method name is ExecXmlSqlFile even for ExecXmlSqlFile50.
TEST_F(SqlStatementFileTest, AnIllFormedFileIsReportedAndNotRun) {
  // The XML is cut off after an opening tag, so loading fails.
  ASSERT_TRUE(install.t.fs.WriteFileAtomic(SqlFilePath(), "<root><sqlitem>"));
  EXPECT_FALSE(helper.ExecXmlSqlFile50());
  EXPECT_FALSE(helper.ExecXmlSqlFile());
  const std::string line = "ERROR in CInstallHelper::ExecXmlSqlFile:LOAD XML:" + SqlFilePath();
  EXPECT_THAT(LogLines(), ElementsAre(line, line));
}

// Failures while forming placeholder values end the run with a log line naming the method and a
// stage number.
TEST_F(SqlStatementFileTest, AnErrorOnTheWayEndsTheRunWithItsStage) {
  WriteSqlFile(Item("sqlitem", " passwd=\"1\" dbq=\"DBSVRFI\"", "DELETE FROM MARKE"));
  {
    // A gap in the language list.
    SetLanguages({1033}, 3);
    // countOf claims 3, but only LANGID#1 exists, so the language list fails at stage 20.
    EXPECT_FALSE(helper.ExecXmlSqlFile());
    EXPECT_FALSE(helper.ExecXmlSqlFile50());
    EXPECT_THAT(LogLines(), ElementsAre("CInstallHelper::ExecXmlSqlFile (20)",
                                        "CInstallHelper::ExecXmlSqlFile50 (20)"));
  }
  {
    // No configuration: the brand list cannot be formed.
    InstallationSettingsMemory::Reset();
    // Without the configuration the brand list for @makeNotIn cannot be built.
    install.t.registry->OpenKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
        ->DeleteValue("Configuration");
    // Built after the reset, so it reads the registry without the value.
    CInstallHelper other{install.platform, install.t.ui};
    // Only the SQL Server path is checked for this stage.
    EXPECT_FALSE(other.ExecXmlSqlFile50());
    // Stage 16 is logged for the missing configuration.
    EXPECT_EQ(LogLines().back(), "CInstallHelper::ExecXmlSqlFile50 (16)");
  }
}

// ---- Writing the file ----

TEST_F(SqlStatementFileTest, TheFirstStatementCreatesTheFile) {
  // The file lives at data/setupSql.xml below the product directory.
  EXPECT_EQ(helper.GetSetupSqlXmlPath(), SqlFilePath());
  // Kind 0 writes an "sqlitem". Placeholders are stored as they are and filled only when the file
  // is run.
  EXPECT_TRUE(helper.WriteSqlStatementToXml(
      1, "DBSVRFI", "DELETE FROM MARKE WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn", 0));
  // The new file gets a <root> element holding this first statement.
  EXPECT_EQ(ReadSqlFile(),
            "<root><sqlitem passwd=\"1\" dbq=\"DBSVRFI\">DELETE FROM MARKE WHERE "
            "SPRACHKENNZEICHEN NOT IN @lngNotIn</sqlitem></root>");
}

// The existing document element and its children are kept, whatever their names.
TEST_F(SqlStatementFileTest, StatementsAreAppendedToWhateverDocumentElementThereIs) {
  // A document element other than <root>, which already has a child.
  ASSERT_TRUE(install.t.fs.WriteFileAtomic(SqlFilePath(), "<stmts><x/></stmts>"));
  // Kind 1 writes an "sqlfirstselectitem"; the text is escaped as XML.
  EXPECT_TRUE(helper.WriteSqlStatementToXml(2, "IPSVRSNK", "SELECT a < b & 'c'", 1));
  // Kind 3 writes an "sqlnewdeleteitem"; an empty statement gives an element with no text.
  EXPECT_TRUE(helper.WriteSqlStatementToXml(4, "LCSVRKDS", "", 3));
  // Both new elements follow <x/>, in the order they were written.
  EXPECT_EQ(ReadSqlFile(),
            "<stmts><x/><sqlfirstselectitem passwd=\"2\" dbq=\"IPSVRSNK\">SELECT a &lt; b &amp; "
            "'c'</sqlfirstselectitem><sqlnewdeleteitem passwd=\"4\" dbq=\"LCSVRKDS\"/></stmts>");
}

// A file that does not parse is neither replaced nor appended to; stage 52 is logged and shown as
// a warning box.
TEST_F(SqlStatementFileTest, AnUnreadableFileIsLeftAloneWithAWarning) {
  ASSERT_TRUE(install.t.fs.WriteFileAtomic(SqlFilePath(), "<root><sqlitem>"));
  // The write fails against the broken file.
  EXPECT_FALSE(helper.WriteSqlStatementToXml(1, "DBSVRFI", "DELETE FROM MARKE", 0));
  // The broken file is unchanged.
  EXPECT_EQ(ReadSqlFile(), "<root><sqlitem>");
  EXPECT_THAT(LogLines(),
              ElementsAre("ERROR in CInstallHelper::WriteSqlStatementToXml can't lod >" +
                              SqlFilePath() + "<",
                          "CInstallHelper::WriteSqlStatementToXml (52)"));
  // Exactly one box is shown.
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  // The box shows the same stage line as the log.
  EXPECT_EQ(install.t.ui.boxes[0].text, "CInstallHelper::WriteSqlStatementToXml (52)");
  // Only the icon bits of the style are compared.
  EXPECT_EQ(install.t.ui.boxes[0].style & mb::kIconMask, mb::kIconWarning);
}

// In silent mode failures are only logged: kind 7 fails at stage 30, and a missing data directory
// fails saving at stage 60.
TEST_F(SqlStatementFileTest, FailedWritesNameTheirStage) {
  // No boxes should be shown from here on.
  helper.Dialog().SetSilent(true);
  // Kind 7 is rejected before any file is written.
  EXPECT_FALSE(helper.WriteSqlStatementToXml(1, "DBSVRFI", "DELETE FROM MARKE", 7));
  // Removing the data directory makes the save fail.
  ASSERT_TRUE(install.t.fs.RemoveDirectory(install.productDir() + "data"));
  // Now saving fails.
  EXPECT_FALSE(helper.WriteSqlStatementToXml(1, "DBSVRFI", "DELETE FROM MARKE", 0));
  EXPECT_THAT(LogLines(), ElementsAre("CInstallHelper::WriteSqlStatementToXml (30)",
                                      "CInstallHelper::WriteSqlStatementToXml (60)"));
  // Silent mode showed no boxes.
  EXPECT_THAT(install.t.ui.boxes, IsEmpty());
  // Neither failed write left a file behind.
  EXPECT_FALSE(install.t.fs.FileExists(SqlFilePath()));
}

// ---- Collecting the statements of the installed MDB files ----

struct ElementCounts {
  // How many elements of each kind the file holds.
  int items, firstSelects, secondSelects, newDeletes;
};

// Returns all zeros when the file is missing or does not parse.
ElementCounts CountElements(FileSystem& fs, const std::string& path) {
  // Loads through the test's file system.
  XmlDocument document(fs);
  if (!document.Load(path)) return {0, 0, 0, 0};
  // The paths match elements at any depth.
  return {static_cast<int>(document.SelectNodes("//sqlitem").size()),
          static_cast<int>(document.SelectNodes("//sqlfirstselectitem").size()),
          static_cast<int>(document.SelectNodes("//sqlsecondselectitem").size()),
          static_cast<int>(document.SelectNodes("//sqlnewdeleteitem").size())};
}

// Statements are added by file name, case-insensitively, with either kind of separator or none,
// from data version 26 on. An extra suffix or prefix, another extension or version 25 adds none.
TEST_F(SqlStatementFileTest, EachDatabaseGetsItsStatementsFromVersion26On) {
  // One row per file name and data version.
  const struct {
    int dataVersion;
    const char* target;
    ElementCounts expected;
  } cases[] = {
      {50, "/p/data/dbsvrfi.mdb", {6, 1, 1, 4}},
      {26, "/p/data/DBSVRFI.MDB", {6, 1, 1, 4}},
      {50, "C:\\p\\data\\ipsvrsnk.mdb", {2, 0, 0, 0}},
      {50, "/p/ipsvrap.Mdb", {2, 0, 0, 0}},
      {50, "/p/data/lcsvrkds.mdb", {4, 0, 0, 0}},
      {50, "lcsvrkds.mdb", {4, 0, 0, 0}},
      {25, "/p/data/dbsvrfi.mdb", {0, 0, 0, 0}},
      {50, "/p/data/dbsvrfi.mdb.bak", {0, 0, 0, 0}},
      {50, "/p/data/dbsvrfi.txt", {0, 0, 0, 0}},
      {50, "/p/data/other.mdb", {0, 0, 0, 0}},
      {50, "/p/data/x.dbsvrfi.mdb", {0, 0, 0, 0}},
  };
  // Each case starts with no file, so the counts belong to that case alone.
  for (const auto& c : cases) {
    // Names the target in any failure message.
    SCOPED_TRACE(c.target);
    // Starts each case without the file.
    install.t.fs.RemoveFile(SqlFilePath());
    // Sets the data version for this case.
    helper.Run().SetDataVersion(c.dataVersion);
    // The return value is the number of elements added, e.g. 6 + 1 + 1 + 4 = 12 for DBSVRFI.
    const int total = c.expected.items + c.expected.firstSelects + c.expected.secondSelects +
                      c.expected.newDeletes;
    // Checks the count returned.
    EXPECT_EQ(helper.AddSqlStatementsForFile(c.target), total);
    // Counts what the file holds.
    const ElementCounts counts = CountElements(install.t.fs, SqlFilePath());
    EXPECT_EQ(counts.items, c.expected.items);
    EXPECT_EQ(counts.firstSelects, c.expected.firstSelects);
    EXPECT_EQ(counts.secondSelects, c.expected.secondSelects);
    EXPECT_EQ(counts.newDeletes, c.expected.newDeletes);
  }
}

TEST_F(SqlStatementFileTest, TheElementsCarryTheTableRowsInOrder) {
  helper.Run().SetDataVersion(50);
  // The second call appends to the same file, so elements 0 to 11 come from DBSVRFI and 12 to 13
  // from IPSVRSNK.
  ASSERT_EQ(helper.AddSqlStatementsForFile("/p/data/DbSvrFi.mdb"), 12);
  ASSERT_EQ(helper.AddSqlStatementsForFile("/p/data/ipsvrsnk.mdb"), 2);
  XmlDocument document(install.t.fs);
  ASSERT_TRUE(document.Load(SqlFilePath()));
  std::vector<std::string> written;
  // Flattens each element into name|passwd|dbq|text.
  for (pugi::xml_node element : document.DocumentElement().children()) {
    written.push_back(std::string(element.name()) + "|" + element.attribute("passwd").value() +
                      "|" + element.attribute("dbq").value() + "|" + element.text().get());
  }
  // Built from the statement table in table order, for the same two keys in the same order.
  std::vector<std::string> expected;
  for (const char* key : {"DBSVRFI", "IPSVRSNK"}) {
    // Walks the whole table and keeps the rows whose key matches.
    for (const SqlStatementRow& row : kSqlStatementTable) {
      if (std::string(row.key) != key) continue;
      expected.push_back(std::string(SqlStatementElementName(row.kind)) + "|" +
                         std::to_string(row.passwordNumber) + "|" + row.key + "|" + row.statement);
    }
  }
  // The file holds exactly these rows, in this order.
  EXPECT_THAT(written, ElementsAreArray(expected));
  // The statement text is copied as it stands, double space included.
  EXPECT_EQ(written[2],
            "sqlitem|1|DBSVRFI|DELETE FROM KAROSSERIEFORM WHERE MARKE NOT IN  @makeNotIn");
  // The last element is the second IPSVRSNK row.
  EXPECT_EQ(written[13],
            "sqlitem|2|IPSVRSNK|DELETE FROM MARKE_KDBAUTEIL_SCHADENSART WHERE "
            "MARKE NOT IN @makeNotIn");
}

// Nothing is deduplicated: the same database met twice, in two cases, adds its two items twice.
TEST_F(SqlStatementFileTest, AFileMetTwiceAddsItsStatementsTwice) {
  // Version 50 is above 26, so statements are added.
  helper.Run().SetDataVersion(50);
  // The first call adds the two items.
  helper.AddSqlStatementsForFile("/p/data/ipsvrap.mdb");
  // The same file in another case adds them again.
  helper.AddSqlStatementsForFile("/p/data/IPSVRAP.MDB");
  // Two calls of two items each give four.
  EXPECT_EQ(CountElements(install.t.fs, SqlFilePath()).items, 4);
}

}  // namespace
}  // namespace tavo::test
