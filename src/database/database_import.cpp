// Moves the Jet databases a cabinet brought into the SQL Server instance: drop and
// create with the query tool, copy with the package tool, index with the query tool.
//
// No password ever appears on a command line, where every user of the machine could
// read it: the query tool takes the administrator password from SQLCMDPASSWORD, and
// the package tool takes its connection options from a command file that only we
// can read and that is removed as soon as the tool has ended.
#include <string>
#include <string_view>
#include <vector>

#include "common/external_processes.h"
#include "common/private_temp_file.h"
#include "database/package_validation.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kImportAttempts = 6;
constexpr int64_t kRetryWaitUnitMs = 10000;
constexpr const char* kCommandDirectoryPrefix = "tavo-dtexec-";
constexpr const char* kCommandFileName = "options.txt";
constexpr const char* kInstance = "TAVOWINDB";
constexpr const char* kSqlLogin = "sa";
constexpr const char* kSqlPasswordVariable = "SQLCMDPASSWORD";
constexpr const char* kFixUpQuery =
    "USE [dbsvrfz]; ALTER TABLE [FAHRZEUG_DATA] ALTER COLUMN [BEZEICHNUNG] nvarchar(1024)";

struct ImportNames {
  std::string fileName;      // after the last separator
  std::string databaseName;  // the file name before its last dot
  std::string packageName;   // the file name before its first dot
};

// A name part is empty when its separator or dot is missing or only comes first.
ImportNames NamesOf(const std::string& path) {
  ImportNames names;
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos || separator == 0) return names;
  names.fileName = path.substr(separator + 1);
  const size_t lastDot = names.fileName.rfind('.');
  if (lastDot != std::string::npos && lastDot > 0) {
    names.databaseName = names.fileName.substr(0, lastDot);
  }
  const size_t firstDot = names.fileName.find('.', 1);
  if (firstDot != std::string::npos) names.packageName = names.fileName.substr(0, firstDot);
  return names;
}

bool IsImportableFileName(std::string_view name) {
  for (char c : name) {
    if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// The MDB path and the passwords go into the package tool's command file, inside
// double quotes and inside connection strings: a quote or a line break would end the
// option and a semicolon the connection string's value, and what follows would be
// read as options of its own.
bool FitsInCommandFile(std::string_view value) {
  return value.find_first_of("\";\r\n") == std::string_view::npos;
}

// What one import needs besides the names, fetched once per path.
struct ImportContext {
  std::string productDir;
  std::string server;  // computer name, a backslash, the instance
  std::string sqlcmd;
  std::string dtexec;
  std::string adminPassword;
  std::string jetPassword;
};

int32_t RunQueryTool(CInstallHelper& helper, const ImportContext& context,
                     const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {QuoteArgument(context.sqlcmd), "-S",
                                    QuoteArgument(context.server), "-U", kSqlLogin};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.extraEnvironment.emplace_back(kSqlPasswordVariable, context.adminPassword);
  return RunProcess(helper.platform(), helper.Dialog().Window(), JoinWith(words, " "), kShowHidden,
                    kWaitForever, options);
}

std::string PackageOptions(const ImportContext& context, const std::string& mdbPath,
                           const std::string& databaseName) {
  const std::string destination =
      "Data Source=" + context.server + ";User ID=" + kSqlLogin + ";Pwd=" + context.adminPassword +
      ";Initial Catalog=" + databaseName + ";Provider=SQLNCLI10;Auto Translate=false;";
  const std::string source = "Data Source=" + mdbPath +
                             ";Provider=Microsoft.Jet.OLEDB.4.0;Mode=ReadWrite;"
                             "Persist Security Info=False;Jet OLEDB:Database Password=" +
                             context.jetPassword + ";Jet OLEDB:Engine Type=5;";
  return "/Connection \"DestinationConnectionOLEDB\";\"" + destination + "\"\n" +
         "/Connection \"SourceConnectionOLEDB\";\"" + source + "\"\n";
}

int32_t FailureCode() {
  const int code = LastError::Code();
  return code != 0 ? code : -1;
}

int32_t RunPackageTool(CInstallHelper& helper, const ImportContext& context,
                       const std::string& packagePath, const std::string& options) {
  const PrivateTempFile commandFile(helper.platform().fs, helper.platform().env,
                                    kCommandDirectoryPrefix, kCommandFileName, options,
                                    helper.platform().lock.Tag());
  if (commandFile.path().empty()) return FailureCode();
  const std::string commandLine =
      JoinWith({QuoteArgument(context.dtexec), "/f", QuoteArgument(packagePath), "/CommandFile",
                QuoteArgument(commandFile.path())},
               " ");
  return RunProcess(helper.platform(), helper.Dialog().Window(), commandLine, kShowHidden,
                    kWaitForever);
}

void CreateImportMarker(CInstallHelper& helper, const std::string& path) {
  // Only its existence counts; when it cannot be made the import still stands.
  if (ProductTree* tree = helper.Settings().ProductTreeFor(path))
    tree->Open(path, OpenMode::kWriteTruncate);
}

class DatabaseImport {
 public:
  DatabaseImport(CInstallHelper& helper, const std::string& mdbPath)
      : helper_(helper),
        mdbPath_(mdbPath),
        mdbOnDisk_(helper.platform().fs.Resolve(mdbPath)),
        names_(NamesOf(mdbPath)) {
    context_.jetPassword = helper.Databases().GetDatabasePassword(names_.packageName);
    context_.adminPassword = helper.Databases().GetSqlAdminPassword();
    context_.server = helper.Settings().GetLocalComputerName() + "\\" + kInstance;
    context_.sqlcmd = helper.Settings().GetSqlcmdPath();
    context_.dtexec = helper.Settings().GetDtexecPath();
    context_.productDir = helper.Settings().GetProductDir();
  }

  // True when the database is in the server.
  bool Run() {
    helper_.Log().WriteLog("CInstallHelper::Import MDB=" + mdbPath_ + "<_", 0);
    // No attempt can succeed, and none should drop the database first: said once.
    if (const std::string refused = CommandFileRefusal(); !refused.empty()) {
      helper_.Log().WriteLog("Refused: " + refused +
                                 " holds a double quote, a semicolon or a line break, which the "
                                 "package tool's command file cannot carry_",
                             0);
      helper_.Log().WriteLog("Not Deleted> Import Failed", LogEndLine | LogFlush);
      return false;
    }
    int64_t waitMs = 0;
    for (int attempt = 0; attempt < kImportAttempts; ++attempt) {
      if (attempt > 0) {
        helper_.Log().WriteLog("CInstallHelper::" + std::to_string(attempt) +
                                   ". Chance retry (wait " + std::to_string(waitMs) +
                                   ") Import MDB=" + mdbPath_ + "<_",
                               0);
      }
      if (Attempt(waitMs) == 0) {
        Finish();
        return true;
      }
      helper_.Log().WriteLog("Not Deleted> Import Failed", LogEndLine | LogFlush);
      waitMs = static_cast<int64_t>(attempt + 1) * (attempt + 1) * kRetryWaitUnitMs;
    }
    return false;
  }

 private:
  // What keeps the command file from being written, named without its value; empty
  // when nothing does. A file name the import refuses anyway fails every attempt as
  // it always has.
  std::string CommandFileRefusal() const {
    if (!IsImportableFileName(names_.fileName)) return {};
    if (!FitsInCommandFile(mdbOnDisk_)) return "the MDB path";
    if (!FitsInCommandFile(context_.adminPassword)) return "the SQL Server administrator password";
    if (!FitsInCommandFile(context_.jetPassword))
      return "the Jet password of " + names_.packageName;
    return {};
  }

  int32_t Attempt(int64_t waitMs) {
    if (!IsImportableFileName(names_.fileName) ||
        !helper_.Databases().IsValidSqldataFiles(names_.packageName)) {
      return 1;
    }
    const std::string& database = names_.databaseName;
    RunQueryTool(helper_, context_, {"-Q", QuoteArgument("DROP DATABASE [" + database + "]")});
    int32_t result =
        RunQueryTool(helper_, context_,
                     {"-Q", QuoteArgument("CREATE DATABASE [" + database + "]; ALTER DATABASE [" +
                                          database + "] SET AUTO_CLOSE OFF")});
    helper_.Log().WriteLog("CreateDB=" + std::to_string(result) + "_", 0);
    if (result != 0) return result;
    if (waitMs > 0) helper_.platform().clock.SleepMs(waitMs);
    result =
        RunPackageTool(helper_, context_,
                       PackagePath(helper_.platform().fs, context_.productDir, names_.packageName),
                       PackageOptions(context_, mdbOnDisk_, database));
    helper_.Log().WriteLog("DTS=" + std::to_string(result) + "_", 0);
    if (result != 0) return result;
    const std::string script =
        IndexScriptPath(helper_.platform().fs, context_.productDir, names_.packageName);
    result = RunQueryTool(helper_, context_,
                          {"-d", QuoteArgument(database), "-i", QuoteArgument(script)});
    helper_.Log().WriteLog("Index=" + std::to_string(result) + "_", 0);
    return result;
  }

  // The marker comes before the file goes: a run killed in between leaves a file a
  // later run imports once more, never an import without its marker.
  void Finish() {
    const Platform& platform = helper_.platform();
    CreateImportMarker(helper_, JoinPath(context_.productDir,
                                         "sqlserverdata/mdfs/" + names_.databaseName + ".txt"));
    platform.fs.RemoveFile(mdbPath_);
    helper_.Log().WriteLog("Deleted> Import OK", LogEndLine | LogFlush);
  }

  CInstallHelper& helper_;
  const std::string mdbPath_;
  const std::string mdbOnDisk_;  // for the package tool, which has no case-insensitive lookup
  const ImportNames names_;
  ImportContext context_;
};

}  // namespace

void CInstallHelper::Import() { ImportDatabases(installer_.ExtractedMdbFiles()); }

void CInstallHelper::ImportDatabases(const std::vector<std::string>& mdbPaths) {
  if (mdbPaths.empty()) return;
  databases_.LogDigestNotes();
  // A database whose import failed stays listed, and the next run tries it again;
  // its "Import Failed" lines are all the log says now.
  for (const std::string& path : mdbPaths) {
    if (DatabaseImport(*this, path).Run()) ForgetPendingImport(path);
  }
}

void CInstallHelper::Database() {
  ImportContext context;
  context.server = settings_.GetLocalComputerName() + "\\" + kInstance;
  context.sqlcmd = settings_.GetSqlcmdPath();
  context.adminPassword = databases_.GetSqlAdminPassword();
  const int32_t result = RunQueryTool(*this, context, {"-Q", QuoteArgument(kFixUpQuery)});
  log_.WriteLog(
      "CInstallHelper::Database dbsvrfz Alter Table FAHRZEUG_DATA Alter Column BEZEICHNUNG "
      "returned " +
          std::to_string(result),
      0);
}

}  // namespace tavo
