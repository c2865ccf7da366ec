#pragma once
// Registers a Jet database as a system data source of the Access ODBC driver by
// writing the driver's registry entries directly.
#include <string>

namespace tavo {

class CInstallHelper;
class Environment;

struct OdbcDataSource {
  std::string name;
  std::string database;  // full path of an existing file
  std::string defaultDir;
  std::string description;
};

// The directory the driver's library is registered in. There is no Windows system
// directory here: TAVO_SYSTEM_DIR names one, else /usr/lib.
std::string OdbcSystemDirectory(const Environment& env);

// Writes every value through SetRegValue (HKODBC); failed writes are not reported.
void RegisterOdbcDataSource(CInstallHelper& helper, const OdbcDataSource& source,
                            const std::string& systemDir);

}  // namespace tavo
