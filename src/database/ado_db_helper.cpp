/*
 * Builds connection strings from two templates, opens them through the data-access layer and runs
 * statements and single-column queries. Every failure text goes to lastError_. Open or Open50 must
 * come first: before any open, Exec and the selects answer -1. After a failed open they answer 0
 * and report a closed object.
 */
#include "database/ado_db_helper.h"

#include <string_view>

#include "platform/data_access.h"
#include "platform/placeholders.h"

namespace tavo {
namespace {

constexpr char kJetTemplate[] =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=@DBQ;Jet OLEDB:Database Password=@PWD;"
    "Mode=19;Jet OLEDB:Engine Type=5;Prompt=4;";
// The blanks after the semicolons belong to the template.
constexpr char kSqlServerTemplate[] =
    "Provider=SQLOLEDB;Data Source=@ESN\\TAVOWINDB; Database=@DBQ; uid=sa; Pwd=@PWD";

// What converting a NULL column value to text reports.
constexpr char kNullValueMessage[] = "Type mismatch.";

// Fills the placeholders into each value of the template. A value that would change
// the string's structure (a ';' in a path or password) goes in quoted, so it can only
// ever be the value it was meant to be.
std::string FillConnectionTemplate(std::string_view connectionTemplate,
                                   const PlaceholderValues& values) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    // find answers npos for the last attribute, and min turns it into the end of the template.
    const size_t end = std::min(connectionTemplate.find(';', pos), connectionTemplate.size());
    const std::string_view attribute = connectionTemplate.substr(pos, end - pos);
    const size_t equals = attribute.find('=');
    // An attribute without '=' is copied as is. This covers the empty one after the Jet template's
    // closing ';', so that ';' is kept.
    if (equals == std::string_view::npos) {
      out += attribute;
    } else {
      out += attribute.substr(0, equals + 1);
      // Splitting happens before filling, so a ';' inside a filled path cannot start a new
      // attribute. The key part keeps its leading blank.
      out += QuoteAdoValue(FillPlaceholders(attribute.substr(equals + 1), values));
    }
    if (end == connectionTemplate.size()) break;
    out += ';';
    pos = end + 1;
  }
  return out;
}

// An absent text and an empty one both mean no value.
bool IsNoneOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

int CAdoDBHelper::Open(const std::optional<std::string>& mdbPath,
                       const std::optional<std::string>& password) {
  // A missing path fails with -1 before anything is touched. A missing password becomes empty.
  if (IsNoneOrEmpty(mdbPath)) return -1;
  const std::string connectionString =
      FillConnectionTemplate(kJetTemplate, {{"@DBQ", *mdbPath}, {"@PWD", password.value_or("")}});
  return OpenWith(connectionString, "CAdoDBHelper::Open");
}

int CAdoDBHelper::Open50(const std::string& server, const std::optional<std::string>& database,
                         const std::string& password) {
  // Only the database is required. Server and password are filled in even when empty.
  if (IsNoneOrEmpty(database)) return -1;
  const std::string connectionString = FillConnectionTemplate(
      kSqlServerTemplate, {{"@ESN", server}, {"@DBQ", *database}, {"@PWD", password}});
  return OpenWith(connectionString, "CAdoDBHelper::Open50");
}

int CAdoDBHelper::OpenWith(const std::string& connectionString, const char* operation) {
  // The previous connection goes first; after a failure fresh, unopened objects
  // remain, on which every later call fails with the provider's complaint.
  connection_.reset();
  // Set before the attempt, so after a failed open the later calls answer 0 with the closed-object
  // message instead of -1.
  objectsCreated_ = true;
  std::string error;
  connection_ = data_.Open(connectionString, error);
  if (!connection_) {
    Fail(operation, error);
    return -2;
  }
  return 1;
}

// Answers -1 before any open, 0 on failure (see lastError_), 1 on success.
int CAdoDBHelper::Exec(const std::string& sql) {
  constexpr char kOperation[] = "CAdoDBHelper::Exec";
  if (!objectsCreated_) return -1;
  if (!connection_) {
    Fail(kOperation, kClosedObjectMessage);
    return 0;
  }
  std::string error;
  if (!connection_->Execute(sql, error)) {
    Fail(kOperation, error);
    return 0;
  }
  return 1;
}

int CAdoDBHelper::MyFirstSelect(const std::string& sql, std::vector<std::string>& values) {
  // Values are appended in row order to what the vector already holds, duplicates included.
  return Select(sql, "CAdoDBHelper::MyFirstSelect",
                [&values](std::string value) { values.push_back(std::move(value)); });
}

int CAdoDBHelper::MySecondSelect(const std::string& sql, std::map<std::string, int>& values) {
  // Each distinct value becomes a key with 1; a key already in the map keeps its old value.
  return Select(sql, "CAdoDBHelper::MySecondSelect",
                [&values](std::string value) { values.emplace(std::move(value), 1); });
}

template <typename Collect>
int CAdoDBHelper::Select(const std::string& sql, const char* operation, Collect collect) {
  if (!objectsCreated_) return -1;
  if (!connection_) {
    Fail(operation, kClosedObjectMessage);
    return 0;
  }
  std::string error;
  const std::unique_ptr<DbRows> rows = connection_->Query(sql, error);
  if (!rows) {
    Fail(operation, error);
    return 0;
  }
  std::optional<std::string> value;
  for (;;) {
    switch (rows->Next(value, error)) {
      case DbRows::Fetch::kEnd:
        return 1;
      case DbRows::Fetch::kError:
        Fail(operation, error);
        return 0;
      case DbRows::Fetch::kRow:
        if (!value) {
          Fail(operation, kNullValueMessage);
          return 0;
        }
        collect(std::move(*value));
        break;
    }
  }
}

void CAdoDBHelper::Fail(const char* operation, const std::string& description) {
  // Overwrites the previous text. A successful call leaves the last failure in place.
  lastError_ = std::string(operation) + ": " + description;
}

}  // namespace tavo
