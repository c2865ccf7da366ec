#pragma once
// setupSql.xml in the product's data directory: the clean-up statements of the
// databases a run installs, collected while the cabinets are surveyed and run once at
// the end. The CInstallHelper operations that write and run it are declared in
// engine/install_helper.h ("Database services") and defined in sql_statement_file.cpp.
//
// Format: one document element (`root` when we create the file), below it statement
// elements in the order appended, each with the attributes `passwd` (a password number,
// never a password) and `dbq` (the database) and the statement as its text:
//   sqlitem              run once; "@makeNotIn" and "@lngNotIn" are filled in
//   sqlfirstselectitem   the candidates to delete (first column; only the first counts)
//   sqlsecondselectitem  the candidates this dealer keeps ("@VZ_NR", "@BETR_NR")
//   sqlnewdeleteitem     run per candidate not kept ("@VTYP6", "@VTYP3")
#include <array>

namespace tavo {

enum SqlStatementKind : int {
  kSqlItem = 0,
  kSqlFirstSelectItem = 1,
  kSqlSecondSelectItem = 2,
  kSqlNewDeleteItem = 3,
};

// Element name of a statement kind; nullptr for any other number.
const char* SqlStatementElementName(int kind);

struct SqlStatementRow {
  SqlStatementKind kind;
  const char* key;  // base name of the MDB file; also the row's database text
  int passwordNumber;
  unsigned mediaMask;  // 0: every installation
  const char* statement;
};

// The statements each database gets, grouped by kind in the order they are written.
inline constexpr std::array<SqlStatementRow, 20> kSqlStatementTable{{
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM MARKE WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM AGGREGAT WHERE MARKE NOT IN @makeNotIn"},
    // The double blank is how the product has always written it.
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM KAROSSERIEFORM WHERE MARKE NOT IN  @makeNotIn"},
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM MARKE WHERE MARKE NOT IN @makeNotIn"},
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM MINI_AGGREGAT WHERE MARKE NOT IN @makeNotIn"},
    {kSqlItem, "DBSVRFI", 1, 0, "DELETE FROM VERKAUFSMODELL WHERE MARKE NOT IN @makeNotIn"},
    {kSqlItem, "IPSVRSNK", 2, 0,
     "DELETE FROM SPRACHKENNZEICHEN WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "IPSVRSNK", 2, 0,
     "DELETE FROM MARKE_KDBAUTEIL_SCHADENSART WHERE MARKE NOT IN @makeNotIn"},
    {kSqlItem, "LCSVRKDS", 4, 0,
     "DELETE FROM SPRACHKENNZEICHEN WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "LCSVRKDS", 4, 0,
     "DELETE FROM BAUGRUPPE_BEZEICHNUNG WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "LCSVRKDS", 4, 0,
     "DELETE FROM KDBAUTEIL_BEZEICHNUNG WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "LCSVRKDS", 4, 0,
     "DELETE FROM REPARATURGRUPPE_BEZEICHNUNG WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "IPSVRAP", 5, 0,
     "DELETE FROM SPRACHKENNZEICHEN WHERE SPRACHKENNZEICHEN NOT IN @lngNotIn"},
    {kSqlItem, "IPSVRAP", 5, 0, "DELETE FROM FI_APOS WHERE MARKE NOT IN @makeNotIn"},
    {kSqlFirstSelectItem, "DBSVRFI", 1, 0,
     "SELECT DISTINCT MARKE+VERKAUFSTYP FROM EINSCHRNKNG_PREMIUM"},
    {kSqlSecondSelectItem, "DBSVRFI", 1, 0,
     "SELECT DISTINCT MARKE+VERKAUFSTYP FROM EINSCHRNKNG_PREMIUM WHERE VZ_NR='@VZ_NR' AND "
     "BETR_NR='@BETR_NR'"},
    {kSqlNewDeleteItem, "DBSVRFI", 1, 0,
     "DELETE FROM AGGREGAT WHERE Marke+Fahrzeugklasse+Karosserie+Ausstattung+Aggregat LIKE "
     "'@VTYP6'"},
    {kSqlNewDeleteItem, "DBSVRFI", 1, 0,
     "DELETE FROM VERKAUFSMODELL WHERE Marke+Fahrzeugklasse+Karosserie+Ausstattung+Aggregat "
     "LIKE '@VTYP6'"},
    {kSqlNewDeleteItem, "DBSVRFI", 1, 0,
     "DELETE FROM KAROSSERIEFORM WHERE Marke+Fahrzeugklasse+Karosserie LIKE '@VTYP3'"},
    {kSqlNewDeleteItem, "DBSVRFI", 1, 0,
     "DELETE FROM MINI_AGGREGAT WHERE Marke+Fahrzeugklasse+Karosserie LIKE '@VTYP3'"},
}};

}  // namespace tavo
