#pragma once
// Databases opened by ADO connection strings, reached through ODBC.
#include <memory>
#include <string>
#include <vector>

namespace tavo {

class Registry;

class DbConnection {
 public:
  virtual ~DbConnection() = default;
  // False with `error` set to the provider's message.
  virtual bool Execute(const std::string& sql, std::string& error) = 0;
  // The first column of every row, as text (NULL as empty text).
  virtual bool QueryFirstColumn(const std::string& sql, std::vector<std::string>& rows,
                                std::string& error) = 0;
};

class DataAccess {
 public:
  virtual ~DataAccess() = default;
  // Opens by an ADO connection string ("Provider=...;Data Source=...;...").
  virtual std::unique_ptr<DbConnection> Open(const std::string& adoConnectionString,
                                             std::string& error) = 0;
};

// Maps the string's Provider to an ODBC connection string through a setting in the
// registry store; built-in defaults for SQLOLEDB (FreeTDS) and Jet (MDB Tools).
std::unique_ptr<DataAccess> MakeOdbcDataAccess(Registry& registry);

}  // namespace tavo
