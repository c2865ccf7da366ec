/*
 * Writes the registry values that register a database as a data source of the Access ODBC driver.
 * Each row of the two tables becomes one SetRegValue call below HKODBC\<name> or its Engines\Jet
 * subkey, with placeholders filled from the data source and the system directory. Finally the
 * upper-cased name is listed under "ODBC Data Sources". OdbcSystemDirectory supplies the directory
 * that is filled into the driver path.
 */
#include "control/odbc_registration.h"

#include "engine/install_helper.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/placeholders.h"
#include "platform/text.h"

namespace tavo {
namespace {

// type is passed to SetRegValue unchanged as the registry type name, and DWORD values are written
// as decimal text.
struct OdbcValue {
  const char* name;
  const char* type;
  const char* data;  // may hold the placeholders below
};

// Native separator between the system directory and the driver's file name.
constexpr OdbcValue kDataSourceValues[] = {
    {"Driver", "REG_SZ", "@SYSTEM32/odbcjt32.dll"},
    {"DBQ", "REG_SZ", "@MDBPATH"},
    {"DefaultDir", "REG_SZ", "@MDBDIR"},
    {"Description", "REG_SZ", "@MDBDESCR"},
    {"DriverId", "REG_DWORD", "25"},
    {"Exclusive", "REG_DWORD", "0"},
    {"FIL", "REG_SZ", "MS Access"},
    {"ReadOnly", "REG_DWORD", "0"},
    {"SafeTransactions", "REG_DWORD", "0"},
    {"UID", "REG_SZ", ""},
};

// Written below the Engines\Jet subkey. This Driver is the bare file name, with no directory.
constexpr OdbcValue kJetEngineValues[] = {
    {"Driver", "REG_SZ", "odbcjt32.dll"},
    {"ImplicitCommitSync", "REG_SZ", ""},
    {"Threads", "REG_DWORD", "3"},
    {"UserCommitSync", "REG_SZ", "Yes"},
};

// Used when TAVO_SYSTEM_DIR is unset or empty.
constexpr const char* kDefaultSystemDirectory = "/usr/lib";

// One pass: a value that happens to hold a placeholder's name (a database path
// with "@MDBDIR" in it) is stored as given instead of being rewritten.
std::string FillDataText(const std::string& data, const OdbcDataSource& source,
                         const std::string& systemDir) {
  return FillPlaceholders(data, {{"@SYSTEM32", systemDir},
                                 {"@MDBPATH", source.database},
                                 {"@MDBDIR", source.defaultDir},
                                 {"@MDBDESCR", source.description}});
}

}  // namespace

std::string OdbcSystemDirectory(const Environment& env) {
  const std::optional<std::string> dir = env.Get("TAVO_SYSTEM_DIR");
  // Trailing separators are stripped, so "@SYSTEM32/odbcjt32.dll" gets exactly one. Example:
  // "/opt/lib/" becomes "/opt/lib/odbcjt32.dll".
  return dir && !dir->empty() ? StripTrailingSeparators(*dir) : kDefaultSystemDirectory;
}

void RegisterOdbcDataSource(CInstallHelper& helper, const OdbcDataSource& source,
                            const std::string& systemDir) {
  for (const OdbcValue& value : kDataSourceValues) {
    helper.Settings().SetRegValue("HKODBC\\" + source.name + "\\" + value.name,
                                  FillDataText(value.data, source, systemDir), value.type);
  }
  for (const OdbcValue& value : kJetEngineValues) {
    helper.Settings().SetRegValue("HKODBC\\" + source.name + "\\Engines\\Jet\\" + value.name,
                                  FillDataText(value.data, source, systemDir), value.type);
  }
  // Only this list entry is upper-cased: a source "Tavo" gets its values under HKODBC\Tavo and is
  // listed as TAVO.
  helper.Settings().SetRegValue("HKODBC\\ODBC Data Sources\\" + AsciiUpper(source.name),
                                "Microsoft Access Driver (*.mdb)", "REG_SZ");
}

}  // namespace tavo
