#pragma once
// Databases opened by ADO connection strings, reached through ODBC.
//
// Which ODBC driver serves an ADO provider is a setting in the registry store:
//
//   key    HKLM\SOFTWARE\Norvent AG\TavoWin\DataAccess, in the program's (32-bit) view,
//          i.e. SOFTWARE\WOW6432Node\Norvent AG\TavoWin\DataAccess of the store
//   value  one per provider, named like the provider of the ADO string
//          ("SQLOLEDB", "Microsoft.Jet.OLEDB.4.0"; case ignored)
//   data   REG_SZ (or REG_EXPAND_SZ, taken as written): an ODBC connection-string
//          template in which these placeholders stand for values of the ADO string:
//            %DataSource%  "Data Source" (or "Server")
//            %Database%    "Database" (or "Initial Catalog")
//            %User%        "User ID" (or "UID")
//            %Password%    "Jet OLEDB:Database Password", else "Password" (or "Pwd")
//          A value the ADO string lacks is the empty text; any other text of the
//          template is passed on unchanged.
//
// Without such a value the built-in defaults apply:
//   SQLOLEDB                 Driver=FreeTDS;Server=%DataSource%;Database=%Database%;
//                            UID=%User%;PWD=%Password%;TDS_Version=7.3;ClientCharset=UTF-8;
//   Microsoft.Jet.OLEDB.4.0  Driver=MDBTools;DBQ=%DataSource%;
// (each on one line). For example, to keep the SQL Server databases in SQLite files:
//   tavo-reg add "HKLM\SOFTWARE\Norvent AG\TavoWin\DataAccess" /v SQLOLEDB /t REG_SZ
//            /d "Driver=SQLite3;Database=/srv/tavo/%Database%.db;NoCreat=1;" /reg:32
//
// Not every driver reads ODBC's brace quoting, so a value holding ';', '{' or '}'
// could smuggle further attributes into the driver's string: such an open fails.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

class Registry;

// Registry key of the provider settings, relative to HKLM, 32-bit view.
inline constexpr char kDataAccessKey[] = "SOFTWARE\\Norvent AG\\TavoWin\\DataAccess";

// What ADO says when something is asked of a connection or a row set that is not open.
inline constexpr char kClosedObjectMessage[] =
    "Operation is not allowed when the object is closed.";

// The key/value pairs of an ADO (OLE DB) connection string: "key=value;..." with keys
// trimmed, unquoted values trimmed of blanks, and values in double or single quotes
// taken literally (a doubled quote inside stands for one quote). nullopt when the text
// does not follow that form.
using AdoAttributes = std::vector<std::pair<std::string, std::string>>;
std::optional<AdoAttributes> ParseAdoConnectionString(std::string_view text);
// The value of the first key equal to `key` ignoring case, or nullptr.
const std::string* FindAdoAttribute(const AdoAttributes& attributes, std::string_view key);
// `value` in the form that ParseAdoConnectionString reads back unchanged: as it is when
// it needs no quoting, otherwise in double quotes with inner double quotes doubled.
std::string QuoteAdoValue(std::string_view value);

// The rows of a query, read forward once. Keeps its connection open until released.
class DbRows {
 public:
  enum class Fetch { kRow, kEnd, kError };
  virtual ~DbRows() = default;
  // kRow with `value` set to the row's first column as text (nullopt for NULL);
  // kEnd after the last row; kError with `error` set to the provider's message.
  virtual Fetch Next(std::optional<std::string>& value, std::string& error) = 0;
};

class DbConnection {
 public:
  virtual ~DbConnection() = default;
  // Runs a statement; one that touches no row succeeds too. False with `error` set
  // to the provider's message.
  virtual bool Execute(const std::string& sql, std::string& error) = 0;
  // Runs a query. nullptr with `error` set when it fails or returns no rows at all
  // (a statement that is not a query).
  virtual std::unique_ptr<DbRows> Query(const std::string& sql, std::string& error) = 0;
};

class DataAccess {
 public:
  virtual ~DataAccess() = default;
  // Opens by an ADO connection string ("Provider=...;Data Source=...;...").
  // nullptr with `error` set to the provider's message on failure.
  virtual std::unique_ptr<DbConnection> Open(const std::string& adoConnectionString,
                                             std::string& error) = 0;
};

// The ODBC connection string for an ADO connection string, by the rules above;
// nullopt with `error` set when there is none.
std::optional<std::string> OdbcConnectionString(Registry& registry,
                                                const std::string& adoConnectionString,
                                                std::string& error);

// Reads the provider settings from `registry` at every open, so changes apply at once.
std::unique_ptr<DataAccess> MakeOdbcDataAccess(Registry& registry);

}  // namespace tavo
