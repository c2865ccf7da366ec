#pragma once
// CAdoDBHelper: the gateway to one database at a time, opened by an ADO connection
// string. Every failure is caught here: the operation answers a code and keeps a
// readable text in LastError(), which survives later successes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

class DataAccess;
class DbConnection;

class CAdoDBHelper {
 public:
  explicit CAdoDBHelper(DataAccess& data) : data_(data) {}

  // Opens a Jet (MDB) file. 1 when open; -1 when the path is none or empty (nothing
  // changes); -2 when the open failed. A missing password is the empty password.
  int Open(const std::optional<std::string>& mdbPath, const std::optional<std::string>& password);
  // Opens database `database` of the instance TAVOWINDB on `server` with the login
  // sa. Codes as Open; -1 when the database name is none or empty.
  int Open50(const std::string& server, const std::optional<std::string>& database,
             const std::string& password);

  // Runs a statement: 1 done, 0 failed, -1 when no open was ever tried.
  int Exec(const std::string& sql);
  // Appends the first column of every row, in row order. Codes as Exec; rows read
  // before a failure stay appended.
  int MyFirstSelect(const std::string& sql, std::vector<std::string>& values);
  // Inserts the first column of every row as a key with 1; duplicates collapse.
  int MySecondSelect(const std::string& sql, std::map<std::string, int>& values);

  const std::string& LastError() const { return lastError_; }

 private:
  int OpenWith(const std::string& connectionString, const char* operation);
  // Reads the rows of `sql`, handing each value to `collect`. False with the last
  // error set (`operation` naming the caller) when the query or a row fails.
  template <typename Collect>
  int Select(const std::string& sql, const char* operation, Collect collect);
  void Fail(const char* operation, const std::string& description);

  DataAccess& data_;
  // An open was tried: from then on the objects exist, open or not.
  bool objectsCreated_ = false;
  std::unique_ptr<DbConnection> connection_;  // null while not open
  std::string lastError_;
};

}  // namespace tavo
