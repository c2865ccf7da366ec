/*
 * Turns an ADO connection string into an ODBC one and opens it through the ODBC API. The ADO text
 * is split into key/value pairs by ReadAttribute and ReadQuoted. OdbcConnectionString then takes
 * the provider's template from the registry, or else from the built-in defaults, and fills its
 * placeholders. OdbcDataAccess::Open connects with that string. Statements, connections and the
 * one environment are chained by shared_ptr: a statement holds its connection and a connection
 * holds the environment. Each ODBC handle is therefore freed before its parent, whatever order the
 * owners release them in.
 */
#include "platform/data_access.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>

#include "platform/placeholders.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Texts for a malformed string and an unknown provider, close to the way ADO words them.
constexpr char kBadFormatMessage[] =
    "Format of the initialization string is not valid.";
constexpr char kNoProviderMessage[] = "Provider cannot be found. It may not be properly installed.";

// Blanks separate attributes and are trimmed from keys and unquoted values; '\r' and '\n' count as
// blanks too.
constexpr std::string_view kBlanks = " \t\r\n";

// Reads a quoted value starting at text[pos] (the opening quote); pos ends after the
// closing quote. False when the quote is never closed.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& value) {
  // Either ' or " may open the value, and only the same character closes it, so 'a"b' reads as
  // a"b.
  const char quote = text[pos++];
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c != quote) {
      value += c;
    } else if (pos < text.size() && text[pos] == quote) {
      value += quote;
      ++pos;
    } else {
      return true;
    }
  }
  // Unclosed quote: `value` keeps what was read and pos is at the end of the text.
  return false;
}

// One "key=value" attribute starting at pos; pos ends at the ';' after it or the end.
bool ReadAttribute(std::string_view text, size_t& pos, AdoAttributes& out) {
  const size_t equals = text.find('=', pos);
  const size_t semicolon = text.find(';', pos);
  // A ';' before the first '=' (as in "abc;x=1") means the attribute has no '='. With no ';' at
  // all, semicolon is npos and this test passes.
  if (equals == std::string_view::npos || equals > semicolon) return false;
  const std::string_view key = TrimAnyOf(text.substr(pos, equals - pos), kBlanks);
  // "=x" and " =x" have an empty key and make the whole string fail.
  if (key.empty()) return false;
  pos = text.find_first_not_of(kBlanks, equals + 1);
  // "Key=" at the end of the text gives an empty value.
  if (pos == std::string_view::npos) pos = text.size();
  std::string value;
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
    if (!ReadQuoted(text, pos, value)) return false;
    // Only blanks may follow the closing quote before ';' or the end, so "a" b; fails.
    pos = std::min(text.find_first_not_of(kBlanks, pos), text.size());
    if (pos < text.size() && text[pos] != ';') return false;
  } else {
    // An unquoted value runs to the next ';', so '=' may appear in it: "Pwd=a=b" gives "a=b".
    const size_t end = std::min(text.find(';', pos), text.size());
    value = TrimAnyOf(text.substr(pos, end - pos), kBlanks);
    pos = end;
  }
  // Duplicate keys are all kept in order; lookups take the first.
  out.emplace_back(std::string(key), std::move(value));
  return true;
}

struct ProviderDefault {
  const char* provider;
  const char* odbcTemplate;
};

// Used only when the registry holds no string value for the provider.
constexpr std::array<ProviderDefault, 2> kProviderDefaults{{
    {"SQLOLEDB",
     "Driver=FreeTDS;Server=%DataSource%;Database=%Database%;UID=%User%;PWD=%Password%;"
     "TDS_Version=7.3;ClientCharset=UTF-8;"},
    {"Microsoft.Jet.OLEDB.4.0", "Driver=MDBTools;DBQ=%DataSource%;"},
}};

std::optional<std::string> ProviderTemplate(Registry& registry, const std::string& provider) {
  if (std::unique_ptr<RegistryKey> key =
          registry.OpenKey(kDataAccessKey, reg_access::kRead, RegView::k32)) {
    RegValue value;
    // A value of another type is ignored, and the built-in default or nullopt follows.
    if (key->QueryValue(provider, value) == kRegOk &&
        (value.type == RegType::kString || value.type == RegType::kExpandString)) {
      return RegDataToString(value.data);
    }
  }
  for (const ProviderDefault& entry : kProviderDefaults) {
    // Matched ignoring case; an unknown provider gives nullopt.
    if (EqualsNoCase(entry.provider, provider)) return std::string(entry.odbcTemplate);
  }
  return std::nullopt;
}

const std::string* FindFirstAttribute(const AdoAttributes& attributes,
                                      std::initializer_list<std::string_view> keys) {
  // The order of `keys` is the preference, not the order in the string: for %Password%, "Jet
  // OLEDB:Database Password" wins even if "Password" comes first.
  for (std::string_view key : keys) {
    if (const std::string* value = FindAdoAttribute(attributes, key)) return value;
  }
  return nullptr;
}

// ---- ODBC ----

SQLWCHAR* AsSqlText(std::u16string& text) {
  // The cast is valid only because both are 16-bit code units; builds where SQLWCHAR is wider stop
  // here.
  static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

// The first diagnostic record of a handle, as the driver words it.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  // Five SQLSTATE characters plus the terminator.
  SQLWCHAR state[6];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::u16string message(512, u'\0');
  SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, AsSqlText(message),
                                static_cast<SQLSMALLINT>(message.size()), &length);
  // `length` counts characters without the terminator. For a 700-character message the first call
  // truncates and reports 700, so the buffer grows to 701 and the call repeats.
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.assign(static_cast<size_t>(length) + 1, u'\0');
    rc = SQLGetDiagRecW(type, handle, 1, state, &native, AsSqlText(message),
                        static_cast<SQLSMALLINT>(message.size()), &length);
  }
  // No record at all (SQL_NO_DATA), or a failed call, gives this fixed text.
  if (!SQL_SUCCEEDED(rc)) return "[ODBC]the driver reported an error without a message";
  // Clamped to 0..size, so the resize never grows the buffer; this drops the terminator.
  message.resize(std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size()));
  return Utf16ToUtf8(message);
}

// A statement that touches no row returns SQL_NO_DATA, and Execute treats that as success.
bool Succeeded(SQLRETURN rc) { return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA; }

class EnvironmentHandle {
 public:
  EnvironmentHandle() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      // A null handle marks the failure; Open checks get() and reports it.
      env_ = SQL_NULL_HENV;
      return;
    }
    // ODBC 3 behaviour must be set on the environment before any connection handle is allocated
    // from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  ~EnvironmentHandle() {
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  EnvironmentHandle(const EnvironmentHandle&) = delete;
  EnvironmentHandle& operator=(const EnvironmentHandle&) = delete;
  SQLHENV get() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

// A connected ODBC connection; shared with the row sets made on it, so that the
// connection outlives them whatever order the owners release them in.
class ConnectionHandle {
 public:
  // Takes over a dbc that is already connected.
  ConnectionHandle(std::shared_ptr<EnvironmentHandle> env, SQLHDBC dbc)
      : env_(std::move(env)), dbc_(dbc) {}
  ~ConnectionHandle() {
    // Disconnects before freeing, since a connected handle cannot be freed.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  ConnectionHandle(const ConnectionHandle&) = delete;
  ConnectionHandle& operator=(const ConnectionHandle&) = delete;
  SQLHDBC get() const { return dbc_; }

 private:
  std::shared_ptr<EnvironmentHandle> env_;
  SQLHDBC dbc_;
};

class StatementHandle {
 public:
  explicit StatementHandle(std::shared_ptr<ConnectionHandle> connection)
      : connection_(std::move(connection)) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->get(), &stmt_))) {
      // The null handle makes Run report the connection's diagnostic instead.
      stmt_ = SQL_NULL_HSTMT;
    }
  }
  ~StatementHandle() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  SQLHSTMT get() const { return stmt_; }
  SQLHDBC connection() const { return connection_->get(); }

  // Runs `sql` directly; false with `error` set.
  bool Run(const std::string& sql, std::string& error) {
    if (stmt_ == SQL_NULL_HSTMT) {
      error = Diagnostic(SQL_HANDLE_DBC, connection_->get());
      return false;
    }
    std::u16string text = Utf8ToUtf16(sql);
    const SQLRETURN rc =
        SQLExecDirectW(stmt_, AsSqlText(text), static_cast<SQLINTEGER>(text.size()));
    if (Succeeded(rc)) return true;
    error = Diagnostic(SQL_HANDLE_STMT, stmt_);
    return false;
  }

 private:
  std::shared_ptr<ConnectionHandle> connection_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

class OdbcRows final : public DbRows {
 public:
  explicit OdbcRows(std::unique_ptr<StatementHandle> statement)
      : statement_(std::move(statement)) {}

  Fetch Next(std::optional<std::string>& value, std::string& error) override {
    const SQLRETURN rc = SQLFetch(statement_->get());
    if (rc == SQL_NO_DATA) return Fetch::kEnd;
    if (!SQL_SUCCEEDED(rc)) {
      error = Diagnostic(SQL_HANDLE_STMT, statement_->get());
      return Fetch::kError;
    }
    // A row whose column cannot be read counts as an error, not a row.
    return ReadFirstColumn(value, error) ? Fetch::kRow : Fetch::kError;
  }

 private:
  // Reads column 1 as wide text in pieces, since its length is not known beforehand.
  bool ReadFirstColumn(std::optional<std::string>& value, std::string& error) {
    std::u16string text;
    std::array<SQLWCHAR, 256> buffer{};
    constexpr SQLLEN kBufferBytes = sizeof(buffer);
    // 512 bytes per call. The driver keeps 2 for the terminator, so each piece adds at most 255
    // characters.
    constexpr SQLLEN kPieceBytes = kBufferBytes - sizeof(SQLWCHAR);  // minus the terminator
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(statement_->get(), 1, SQL_C_WCHAR, buffer.data(), kBufferBytes, &indicator);
      // The column is already read to its end.
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        error = Diagnostic(SQL_HANDLE_STMT, statement_->get());
        return false;
      }
      // NULL is reported on the first piece, before any text is appended.
      if (indicator == SQL_NULL_DATA) {
        value.reset();
        return true;
      }
      const SQLLEN bytes =
          (indicator == SQL_NO_TOTAL || indicator > kPieceBytes) ? kPieceBytes : indicator;
      text.append(reinterpret_cast<const char16_t*>(buffer.data()),
                  static_cast<size_t>(bytes) / sizeof(SQLWCHAR));
      if (rc == SQL_SUCCESS) break;
    }
    value = Utf16ToUtf8(text);
    return true;
  }

  std::unique_ptr<StatementHandle> statement_;
};

class OdbcConnection final : public DbConnection {
 public:
  explicit OdbcConnection(std::shared_ptr<ConnectionHandle> handle) : handle_(std::move(handle)) {}

  bool Execute(const std::string& sql, std::string& error) override {
    // A fresh statement for each call, freed on return.
    StatementHandle statement(handle_);
    return statement.Run(sql, error);
  }

  std::unique_ptr<DbRows> Query(const std::string& sql, std::string& error) override {
    auto statement = std::make_unique<StatementHandle>(handle_);
    if (!statement->Run(sql, error)) return nullptr;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement->get(), &columns))) {
      error = Diagnostic(SQL_HANDLE_STMT, statement->get());
      return nullptr;
    }
    // A statement without a result set, such as an INSERT, frees its statement here.
    if (columns == 0) {
      // ADO hands back a closed row set for a statement that returns none.
      error = kClosedObjectMessage;
      return nullptr;
    }
    // The row set holds the statement, which holds the connection, so rows keep working after the
    // DbConnection is released.
    return std::make_unique<OdbcRows>(std::move(statement));
  }

 private:
  std::shared_ptr<ConnectionHandle> handle_;
};

class OdbcDataAccess final : public DataAccess {
 public:
  explicit OdbcDataAccess(Registry& registry) : registry_(registry) {}

  std::unique_ptr<DbConnection> Open(const std::string& adoConnectionString,
                                     std::string& error) override {
    // Built first, so a malformed string or an unknown provider fails without touching ODBC.
    const std::optional<std::string> odbc =
        OdbcConnectionString(registry_, adoConnectionString, error);
    if (!odbc) return nullptr;
    // Made at the first open and shared by all later connections. If its allocation failed, env_
    // keeps the failed object and every later Open fails the same way.
    if (!env_) env_ = std::make_shared<EnvironmentHandle>();
    if (env_->get() == SQL_NULL_HENV) {
      error = "[ODBC]the ODBC environment cannot be set up";
      return nullptr;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_->get(), &dbc))) {
      error = Diagnostic(SQL_HANDLE_ENV, env_->get());
      return nullptr;
    }
    std::u16string text = Utf8ToUtf16(*odbc);
    const SQLRETURN rc =
        SQLDriverConnectW(dbc, nullptr, AsSqlText(text), static_cast<SQLSMALLINT>(text.size()),
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      error = Diagnostic(SQL_HANDLE_DBC, dbc);
      // Not yet owned by a ConnectionHandle, so it is freed here.
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      return nullptr;
    }
    return std::make_unique<OdbcConnection>(std::make_shared<ConnectionHandle>(env_, dbc));
  }

 private:
  Registry& registry_;
  std::shared_ptr<EnvironmentHandle> env_;
};

}  // namespace

std::optional<AdoAttributes> ParseAdoConnectionString(std::string_view text) {
  AdoAttributes attributes;
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ';' and blanks between attributes are skipped, so " ;;a=1;" gives one pair and an
    // empty text gives an empty list rather than nullopt.
    if (text[pos] == ';' || kBlanks.find(text[pos]) != std::string_view::npos) {
      ++pos;
      continue;
    }
    if (!ReadAttribute(text, pos, attributes)) return std::nullopt;
  }
  return attributes;
}

const std::string* FindAdoAttribute(const AdoAttributes& attributes, std::string_view key) {
  for (const auto& [name, value] : attributes) {
    if (EqualsNoCase(name, key)) return &value;
  }
  return nullptr;
}

std::string QuoteAdoValue(std::string_view value) {
  // Quoting is needed for a ';', a leading quote, or a leading or trailing blank that parsing
  // would trim. So " x" becomes " x" in quotes, a"b stays plain, and "a becomes """a".
  const bool plain = value.find(';') == std::string_view::npos &&
                     (value.empty() || (value.front() != '"' && value.front() != '\'')) &&
                     TrimAnyOf(value, kBlanks).size() == value.size();
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  return quoted + '"';
}

std::optional<std::string> OdbcConnectionString(Registry& registry,
                                                const std::string& adoConnectionString,
                                                std::string& error) {
  const std::optional<AdoAttributes> ado = ParseAdoConnectionString(adoConnectionString);
  if (!ado) {
    error = kBadFormatMessage;
    return std::nullopt;
  }
  const std::string* provider = FindAdoAttribute(*ado, "Provider");
  std::optional<std::string> odbcTemplate;
  // A string without Provider fails like an unknown provider.
  if (provider) odbcTemplate = ProviderTemplate(registry, *provider);
  if (!odbcTemplate) {
    error = kNoProviderMessage;
    return std::nullopt;
  }
  struct Slot {
    std::string_view placeholder;
    const std::string* value;
  };
  const std::array<Slot, 4> slots{{
      {"%DataSource%", FindFirstAttribute(*ado, {"Data Source", "Server"})},
      {"%Database%", FindFirstAttribute(*ado, {"Database", "Initial Catalog"})},
      {"%User%", FindFirstAttribute(*ado, {"User ID", "UID"})},
      {"%Password%", FindFirstAttribute(*ado, {"Jet OLEDB:Database Password", "Password", "Pwd"})},
  }};
  PlaceholderValues values;
  for (const Slot& slot : slots) {
    // An attribute the string lacks fills its placeholder with the empty text.
    const std::string_view value = slot.value ? std::string_view(*slot.value) : "";
    // Only placeholders the template uses are checked. A Password of "a;b" fails with the SQLOLEDB
    // default but passes with the Jet one, which has no %Password%.
    if (odbcTemplate->find(slot.placeholder) != std::string::npos &&
        value.find_first_of(";{}") != std::string_view::npos) {
      error = "The value for " + std::string(slot.placeholder) +
              " holds ';', '{' or '}', which cannot be passed to the ODBC driver.";
      return std::nullopt;
    }
    values.emplace_back(slot.placeholder, value);
  }
  return FillPlaceholders(*odbcTemplate, values);
}

std::unique_ptr<DataAccess> MakeOdbcDataAccess(Registry& registry) {
  // The registry is held by reference, so it must outlive the returned object.
  return std::make_unique<OdbcDataAccess>(registry);
}

}  // namespace tavo
