/*
 * Opens a new SQLite connection for each call and closes it on return, so the test holds no
 * connection between calls. Errors become non-fatal gtest failures, and the test goes on.
 */
#include "support/sqlite_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "platform/data_access.h"
#include "platform/registry.h"

namespace tavo::test {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

DbPtr OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
  }
  return DbPtr(db);
}

}  // namespace

// Opening and at once closing creates the file when it is missing.
SqliteFile::SqliteFile(std::string path) : path_(std::move(path)) { OpenDb(path_); }

void SqliteFile::Exec(const std::string& sql) const {
  DbPtr db = OpenDb(path_);
  char* message = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec runs the statements in `sql` in turn and stops at the first failing one.
    ADD_FAILURE() << sql << ": " << (message ? message : "?");
  }
  sqlite3_free(message);
}

std::vector<std::string> SqliteFile::Column(const std::string& sql) const {
  DbPtr db = OpenDb(path_);
  std::vector<std::string> values;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db.get());
    return values;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // sqlite3_column_text gives null for a NULL value, which reads as "<null>" here.
    values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
  }
  sqlite3_finalize(statement);
  return values;
}

void MapProvider(Registry& registry, const std::string& provider, const std::string& odbcTemplate) {
  // ASSERT_ macros return only from this function, so the caller goes on after a failure.
  auto key = registry.CreateKey(kDataAccessKey, reg_access::kAllAccess, RegView::k32);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->SetValue(provider, RegType::kString, RegStringData(odbcTemplate)), kRegOk);
}

}  // namespace tavo::test
