/*
 * Reads the installation's credentials file of key=value lines into DatabaseCredentials and
 * answers the password lookups of DatabaseServices from one cached copy. LoadDatabaseCredentials
 * finds the path and returns empty credentials when ProtectedFileRefusal refuses the file or it
 * cannot be read. Otherwise CredentialsParser takes the text, passing each line through ParseLine
 * and Assign. Problems go to the optional notes vector, naming only the file and a line number.
 * DatabaseServices::Credentials keeps the result until ForgetCredentials resets it.
 */
#include "database/database_credentials.h"

#include <array>
#include <charconv>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "common/setup_log.h"
#include "database/database_services.h"
#include "database/protected_file.h"
#include "platform/last_error.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr const char* kDefaultCredentialsFile = "/etc/tavo/credentials.conf";
constexpr std::string_view kSqlAdminPasswordKey = "SqlAdminPassword";
constexpr std::string_view kDatabasePasswordPrefix = "DatabasePasswords.";
constexpr std::string_view kJetPasswordPrefix = "NumberedJetPasswords.";

// Size of the parser's slot array and the bound of every name search.
constexpr size_t kDatabaseNameCount = std::size(kProductDatabaseNames);

std::string Note(const std::string& path, const std::string& what) {
  return "CInstallHelper::Credentials file " + path + " " + what;
}

// Case-insensitive position in kProductDatabaseNames: "DBSVRFI" gives 1, because "audal" is 0. An
// unknown or empty name gives nullopt.
std::optional<size_t> DatabaseNameIndex(std::string_view name) {
  for (size_t i = 0; i < kDatabaseNameCount; ++i) {
    if (EqualsNoCase(name, kProductDatabaseNames[i])) return i;
  }
  return std::nullopt;
}

// Accepts only a whole decimal number that is in kPasswordNumbers: "4" gives 4, while "3", "4x"
// and empty text give nullopt.
std::optional<int> JetPasswordNumber(std::string_view text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  for (int known : kPasswordNumbers) {
    if (known == number) return number;
  }
  return std::nullopt;
}

// Collects the settings of the file; the database passwords by their place in the
// lookup order, so that the result keeps that order whatever the file's order.
class CredentialsParser {
 public:
  // path_ holds a reference, so `path` must outlive the parser; a null `notes` drops every
  // problem.
  CredentialsParser(const std::string& path, std::vector<std::string>* notes)
      : path_(path), notes_(notes) {}

  void ParseText(std::string_view text) {
    int lineNumber = 0;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      // The last line needs no newline, and a trailing '\n' ends the loop instead of adding an
      // empty line.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;
      ParseLine(TrimControl(line), lineNumber);
    }
  }

  // Walks the slots in index order, so a file that lists dbsvrfz before audal still yields audal
  // first. Slots the file never set are left out.
  DatabaseCredentials Result() const {
    DatabaseCredentials result;
    result.sqlAdminPassword = sqlAdminPassword_;
    result.numberedJetPasswords = jetPasswords_;
    for (size_t i = 0; i < kDatabaseNameCount; ++i) {
      if (databasePasswords_[i]) {
        result.databasePasswords.emplace_back(kProductDatabaseNames[i], *databasePasswords_[i]);
      }
    }
    return result;
  }

 private:
  void ParseLine(const std::string& line, int lineNumber) {
    if (line.empty() || line[0] == '#') return;
    // Splits at the first '=', so "SqlAdminPassword=a=b" stores "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos ||
        !Assign(TrimControl(line.substr(0, equals)), TrimControl(line.substr(equals + 1)))) {
      // Only the line number: a malformed line may well be a bare password.
      Add(Note(path_, "line " + std::to_string(lineNumber) + " ignored: not a known setting"));
    }
  }

  // Keys match case-insensitively, and a repeated key overwrites the earlier value. An unknown
  // key, database name or number gives false, and ParseLine then notes the line.
  bool Assign(const std::string& key, const std::string& value) {
    if (EqualsNoCase(key, kSqlAdminPasswordKey)) {
      sqlAdminPassword_ = value;
      return true;
    }
    if (StartsWithNoCase(key, kDatabasePasswordPrefix)) {
      // The rest of the key must name a product database; "DatabasePasswords.ipsvrap" fills slot
      // 4.
      const auto index =
          DatabaseNameIndex(std::string_view(key).substr(kDatabasePasswordPrefix.size()));
      if (!index) return false;
      databasePasswords_[*index] = value;
      return true;
    }
    if (StartsWithNoCase(key, kJetPasswordPrefix)) {
      const auto number =
          JetPasswordNumber(std::string_view(key).substr(kJetPasswordPrefix.size()));
      if (!number) return false;
      jetPasswords_[*number] = value;
      return true;
    }
    return false;
  }

  void Add(std::string note) {
    if (notes_ != nullptr) notes_->push_back(std::move(note));
  }

  const std::string& path_;
  std::vector<std::string>* notes_;
  std::string sqlAdminPassword_;
  // One slot per product database; an empty slot means the file gave nothing, which is not the
  // same as an empty password.
  std::array<std::optional<std::string>, kDatabaseNameCount> databasePasswords_;
  std::map<int, std::string> jetPasswords_;
};

}  // namespace

// An unset or empty TAVO_CREDENTIALS falls back to the default path.
std::string CredentialsFilePath(const Platform& platform) {
  const std::optional<std::string> configured = platform.env.Get("TAVO_CREDENTIALS");
  return configured && !configured->empty() ? *configured : std::string(kDefaultCredentialsFile);
}

DatabaseCredentials LoadDatabaseCredentials(const Platform& platform,
                                            std::vector<std::string>* notes) {
  const std::string path = CredentialsFilePath(platform);
  auto note = [&](const std::string& what) {
    if (notes != nullptr) notes->push_back(Note(path, what));
  };
  if (const auto refusal = ProtectedFileRefusal(platform, path, true)) {
    note(*refusal);
    return {};
  }
  const std::optional<std::string> text = platform.fs.ReadFile(path);
  if (!text) {
    note("cannot be read: " + LastError::Text());
    return {};
  }
  CredentialsParser parser(path, notes);
  parser.ParseText(*text);
  return parser.Result();
}

// Loaded at the first lookup of a run and kept; its notes go to the setup log once.
const DatabaseCredentials& DatabaseServices::Credentials() {
  // Notes are logged only when the file is loaded, which happens again after ForgetCredentials.
  if (!credentials_) {
    std::vector<std::string> notes;
    credentials_ =
        std::make_shared<const DatabaseCredentials>(LoadDatabaseCredentials(platform_, &notes));
    for (const std::string& note : notes) log_.WriteLog(note, LogEndLine | LogFlush);
  }
  return *credentials_;
}

std::string DatabaseServices::GetDatabasePassword(const std::string& name) {
  for (const auto& [database, password] : Credentials().databasePasswords) {
    if (EqualsNoCase(name, database)) return password;
  }
  return {};
}

std::string DatabaseServices::GetJetPasswordByNumber(int number) {
  const auto& passwords = Credentials().numberedJetPasswords;
  const auto found = passwords.find(number);
  return found == passwords.end() ? std::string() : found->second;
}

// Each known number answers the single sa password, and any other number, such as 3, answers the
// empty text.
std::string DatabaseServices::GetSqlPasswordByNumber(int number) {
  for (int known : kPasswordNumbers) {
    if (known == number) return GetSqlAdminPassword();
  }
  return {};
}

std::string DatabaseServices::GetSqlAdminPassword() { return Credentials().sqlAdminPassword; }

}  // namespace tavo
