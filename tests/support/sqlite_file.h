#pragma once
// A SQLite database file set up and inspected directly, beside the ODBC path that the
// code under test takes to it.
#include <string>
#include <vector>

namespace tavo {
class Registry;
}

namespace tavo::test {

class SqliteFile {
 public:
  // Creates the file when missing.
  explicit SqliteFile(std::string path);
  const std::string& path() const { return path_; }
  // Runs one or more statements; a failure fails the current test.
  void Exec(const std::string& sql) const;
  // The first column of every row; NULL reads as "<null>".
  std::vector<std::string> Column(const std::string& sql) const;

 private:
  std::string path_;
};

// Maps an ADO provider ("SQLOLEDB", "Microsoft.Jet.OLEDB.4.0") to an ODBC
// connection-string template in the registry's data-access settings.
void MapProvider(Registry& registry, const std::string& provider, const std::string& odbcTemplate);

}  // namespace tavo::test
