/*
 * Builds and runs setupSql.xml. AddSqlStatementsForFile picks the table rows for an extracted MDB
 * file and WriteSqlStatementToXml appends each as one element. ExecXmlSqlFile and ExecXmlSqlFile50
 * run the same file through RunSqlStatementFile and SqlFileRun, differing only in the
 * SqlFileTarget that opens each statement's database: Jet files or SQL Server. A run goes in a
 * fixed order: every maintenance statement, then the first select's candidates, the second
 * select's kept set, and the delete statements for each candidate not kept. The `stage` numbers
 * only say, in the log line of a catch, how far a run or a write got.
 */
#include "database/sql_statement_file.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_interface.h"
#include "common/xml_access.h"
#include "database/ado_db_helper.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/placeholders.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

constexpr int kLine = LogEndLine | LogFlush;
// Statements reach the file only for data versions that have these databases.
constexpr int kFirstVersionWithStatements = 26;

// For example WithStage("CInstallHelper::ExecXmlSqlFile", 24) gives
// "CInstallHelper::ExecXmlSqlFile (24)".
std::string WithStage(const char* text, int stage) {
  return std::string(text) + " (" + std::to_string(stage) + ")";
}

std::string OkLine(const std::string& database, const std::string& statement) {
  return "OK :" + database + ": " + statement;
}

std::string ErrLine(const std::string& database, const std::string& statement,
                    const std::string& error) {
  return "ERR:" + database + ": " + statement + ": " + error;
}

// Values going into single-quoted literals of a statement.
std::string DoubleQuotes(std::string_view value) {
  // Each single quote is doubled, so "O'Neil" becomes "O''Neil" and cannot close the literal
  // early.
  std::string out;
  for (char c : value) {
    out += c;
    if (c == '\'') out += c;
  }
  return out;
}

// The first four characters (UTF-16 units, as the product has always counted them).
std::string FirstFourCharacters(const std::string& value) {
  // "ABCDEF" gives "ABCD"; a value of four units or fewer comes back whole.
  return Utf16ToUtf8(Utf8ToUtf16(value).substr(0, 4));
}

// The file name without its folders and without its extension, by the rules the
// product has always used: a separator or dot in the first place does not count.
std::string MdbBaseName(const std::string& path) {
  // "C:\data\DBSVRFI.mdb" gives "DBSVRFI"; "/x.mdb", whose only separator is first, keeps the
  // whole path and gives "/x"; ".mdb" keeps its dot and stays ".mdb".
  const size_t separator = path.find_last_of("\\/");
  std::string name =
      (separator == std::string::npos || separator == 0) ? path : path.substr(separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

// One statement element as read from the file.
struct Statement {
  // Taken from `passwd` by LeadingInt and passed to the password lookups of Databases(); the file
  // never holds a password.
  int passwordNumber;
  std::string database;
  std::string text;
};

Statement ReadStatement(pugi::xml_node element) {
  return {LeadingInt(GetAttributeValue(element, "passwd")), GetAttributeValue(element, "dbq"),
          NodeText(element)};
}

// How a run reaches its databases: the Jet files or the SQL Server databases.
class SqlFileTarget {
 public:
  virtual ~SqlFileTarget() = default;
  // Callers treat a result above zero as an open that worked.
  virtual int Open(CAdoDBHelper& db, const Statement& statement) = 0;
  // The database as the log shows it.
  virtual std::string Shown(const Statement& statement) = 0;
  virtual std::string OpenedLine(const Statement& statement) = 0;
  virtual std::string OpenFailedLine(const Statement& statement, const std::string& error) = 0;
  // Prefix of the log line written when a run throws.
  virtual const char* CatchText() const = 0;
};

class JetTarget final : public SqlFileTarget {
 public:
  explicit JetTarget(CInstallHelper& helper) : helper_(helper) {}

  int Open(CAdoDBHelper& db, const Statement& statement) override {
    return db.Open(MdbPath(statement),
                   helper_.Databases().GetJetPasswordByNumber(statement.passwordNumber));
  }
  std::string Shown(const Statement& statement) override { return MdbPath(statement); }
  std::string OpenedLine(const Statement& statement) override {
    return "OK :" + MdbPath(statement);
  }
  std::string OpenFailedLine(const Statement& statement, const std::string& error) override {
    return "ERR:" + MdbPath(statement) + ": " + error;
  }
  const char* CatchText() const override { return "CInstallHelper::ExecXmlSqlFile"; }

 private:
  // The driver opens the file itself, so it gets the name as it is spelled on disk.
  std::string MdbPath(const Statement& statement) {
    const std::string path =
        JoinPath(JoinPath(helper_.Settings().GetProductDir(), "data"), statement.database + ".mdb");
    // Resolve gives the name as spelled on disk when the file exists under another case.
    return helper_.platform().fs.Resolve(path);
  }

  CInstallHelper& helper_;
};

class SqlServerTarget final : public SqlFileTarget {
 public:
  explicit SqlServerTarget(CInstallHelper& helper) : helper_(helper) {}

  int Open(CAdoDBHelper& db, const Statement& statement) override {
    // The server is the local computer and the `dbq` text is taken as the database name.
    return db.Open50(helper_.Settings().GetLocalComputerName(), statement.database,
                     helper_.Databases().GetSqlPasswordByNumber(statement.passwordNumber));
  }
  std::string Shown(const Statement& statement) override { return statement.database; }
  std::string OpenedLine(const Statement& statement) override {
    return "OK :" + helper_.Settings().GetLocalComputerName() + ": " + statement.database;
  }
  std::string OpenFailedLine(const Statement& statement, const std::string& error) override {
    return "ERR:" + helper_.Settings().GetLocalComputerName() + ": " + statement.database + ": " +
           error;
  }
  const char* CatchText() const override { return "CInstallHelper::ExecXmlSqlFile50"; }

 private:
  CInstallHelper& helper_;
};

// One run of the statement file; `stage` tells the catch where it stopped.
class SqlFileRun {
 public:
  // `brands` and `languages` are the two lists the maintenance statements use.
  SqlFileRun(CInstallHelper& helper, SqlFileTarget& target, std::string brands,
             std::string languages)
      : helper_(helper),
        target_(target),
        db_(helper.platform().data),
        brandList_(std::move(brands)),
        languageList_(std::move(languages)) {}

  // Returns true even when statements fail, since each outcome is only logged; false comes only
  // from RunSqlStatementFile, when loading fails or something throws.
  bool Run(XmlDocument& document, int& stage) {
    stage = 24;
    RunMaintenanceStatements(document);
    stage = 26;
    const pugi::xml_node firstSelect = document.SelectSingleNode("//sqlfirstselectitem").node();
    // Without a first select there are no candidates, so the second select and the deletes are not
    // run either.
    if (!firstSelect) return true;
    std::vector<std::string> candidates;
    RunFirstSelect(ReadStatement(firstSelect), candidates);
    if (candidates.empty()) return true;
    stage = 28;
    std::map<std::string, int> kept;
    // When the kept set does not apply, every candidate is deleted.
    const bool keptApplies = RunSecondSelect(document, kept);
    stage = 30;
    const pugi::xpath_node_set deletes = document.SelectNodes("//sqlnewdeleteitem");
    for (const std::string& candidate : candidates) {
      if (keptApplies && kept.contains(candidate)) continue;
      // Every delete element runs for each candidate not kept: three candidates, one kept, and
      // four deletes make eight statements.
      for (const pugi::xpath_node& element : deletes) {
        RunNewDelete(ReadStatement(element.node()), candidate);
      }
    }
    return true;
  }

 private:
  void RunMaintenanceStatements(XmlDocument& document) {
    for (const pugi::xpath_node& element : document.SelectNodes("//sqlitem")) {
      Statement statement = ReadStatement(element.node());
      // A failed open is logged, and the statement still goes to Exec, whose outcome is logged
      // too.
      if (target_.Open(db_, statement) > 0) {
        helper_.Log().WriteLog(target_.OpenedLine(statement), kLine);
      } else {
        helper_.Log().WriteLog(target_.OpenFailedLine(statement, db_.LastError()), kLine);
      }
      // The placeholders are filled only after the open line, so the log line of the outcome shows
      // the statement as it ran.
      statement.text = FillPlaceholders(statement.text,
                                        {{"@makeNotIn", brandList_}, {"@lngNotIn", languageList_}});
      LogOutcome(statement, db_.Exec(statement.text));
    }
  }

  void RunFirstSelect(const Statement& statement, std::vector<std::string>& candidates) {
    // The open's result is not checked here; the outcome line of the select shows any failure.
    target_.Open(db_, statement);
    LogOutcome(statement, db_.MyFirstSelect(statement.text, candidates));
  }

  // True when the kept set is to be honoured: the select worked and found something.
  bool RunSecondSelect(XmlDocument& document, std::map<std::string, int>& kept) {
    const pugi::xml_node element = document.SelectSingleNode("//sqlsecondselectitem").node();
    if (!element) return false;
    Statement statement = ReadStatement(element);
    // Configuration fields 0 and 1 go inside the quoted '@VZ_NR' and '@BETR_NR' literals, hence
    // the doubled quotes.
    const std::string dealer = DoubleQuotes(helper_.Settings().GetConfigurationField(0));
    const std::string branch = DoubleQuotes(helper_.Settings().GetConfigurationField(1));
    target_.Open(db_, statement);
    statement.text = FillPlaceholders(statement.text, {{"@VZ_NR", dealer}, {"@BETR_NR", branch}});
    const int result = db_.MySecondSelect(statement.text, kept);
    LogOutcome(statement, result);
    // A select that failed, or that worked and found nothing, keeps no candidate from deletion.
    return result == 1 && !kept.empty();
  }

  void RunNewDelete(Statement statement, const std::string& candidate) {
    target_.Open(db_, statement);
    const std::string whole = DoubleQuotes(candidate);
    // "@VTYP6" gets the whole candidate and "@VTYP3" its first four characters, both with quotes
    // doubled.
    const std::string start = DoubleQuotes(FirstFourCharacters(candidate));
    statement.text = FillPlaceholders(statement.text, {{"@VTYP6", whole}, {"@VTYP3", start}});
    LogOutcome(statement, db_.Exec(statement.text));
  }

  void LogOutcome(const Statement& statement, int result) {
    const std::string shown = target_.Shown(statement);
    // Only a result of 1 counts as success; anything else logs the driver's last error with the
    // statement.
    helper_.Log().WriteLog(result == 1 ? OkLine(shown, statement.text)
                                       : ErrLine(shown, statement.text, db_.LastError()),
                           kLine);
  }

  CInstallHelper& helper_;
  SqlFileTarget& target_;
  // One helper serves all statements; each statement opens its own database on it before running.
  CAdoDBHelper db_;
  std::string brandList_;
  std::string languageList_;
};

bool RunSqlStatementFile(CInstallHelper& helper, SqlFileTarget& target) {
  // The stages reach 22 before the run takes over with 24 to 30.
  int stage = 10;
  try {
    const std::string path = helper.GetSetupSqlXmlPath();
    if (path.empty()) {
      helper.Log().WriteLog("CInstallHelper::ExecXmlSqlFile: no xmlFile", kLine);
      return false;
    }
    // A missing file means nothing was collected, and it returns false without a log line.
    if (!helper.platform().fs.FileExists(path)) return false;
    stage = 12;
    XmlDocument document(helper.platform().fs);
    stage = 16;
    std::string brands = helper.Settings().GetMakeNotInList();
    stage = 20;
    std::string languages = helper.Settings().GetLngNotInList();
    stage = 22;
    if (!document.Load(path)) {
      helper.Log().WriteLog("ERROR in CInstallHelper::ExecXmlSqlFile:LOAD XML:" + path, kLine);
      return false;
    }
    // The two lists are read before the document is loaded, and moved into the run.
    SqlFileRun run(helper, target, std::move(brands), std::move(languages));
    return run.Run(document, stage);
  } catch (...) {
    // Whatever stopped the run, what already ran stays done; the log tells where.
    helper.Log().WriteLog(WithStage(target.CatchText(), stage), kLine);
    return false;
  }
}

}  // namespace

// The names match those the run selects with "//sqlitem" and the other three paths.
const char* SqlStatementElementName(int kind) {
  switch (kind) {
    case kSqlItem:
      return "sqlitem";
    case kSqlFirstSelectItem:
      return "sqlfirstselectitem";
    case kSqlSecondSelectItem:
      return "sqlsecondselectitem";
    case kSqlNewDeleteItem:
      return "sqlnewdeleteitem";
    default:
      return nullptr;
  }
}

std::string CInstallHelper::GetSetupSqlXmlPath() {
  // A plan's scratch directory, when set, takes the place of the product's data directory.
  if (!settings_.PlanScratchDir().empty())
    return JoinPath(settings_.PlanScratchDir(), "setupSql.xml");
  const std::string productDir = settings_.GetProductDir();
  if (productDir.empty()) return {};
  return JoinPath(JoinPath(productDir, "data"), "setupSql.xml");
}

int CInstallHelper::AddSqlStatementsForFile(const std::string& targetPath) {
  // Data versions before 26 write nothing and return 0.
  if (run_.DataVersion() < kFirstVersionWithStatements) return 0;
  if (!EndsWithNoCase(targetPath, ".MDB")) return 0;
  const std::string baseName = MdbBaseName(targetPath);
  // Configuration field 3 is read as a bit mask of media: with 6, a row masked 4 is written and a
  // row masked 1 is skipped; a mask of 0 is always written.
  const auto media = static_cast<unsigned>(LeadingInt(settings_.GetConfigurationField(3)));
  int written = 0;
  for (const SqlStatementRow& row : kSqlStatementTable) {
    if (!EqualsNoCase(row.key, baseName)) continue;
    if (row.mediaMask != 0 && (row.mediaMask & media) == 0) continue;
    // Returns the number of rows written, counting only writes that succeeded.
    if (WriteSqlStatementToXml(row.passwordNumber, row.key, row.statement, row.kind)) ++written;
  }
  return written;
}

bool CInstallHelper::WriteSqlStatementToXml(int passwordNumber, const std::string& database,
                                            const std::string& statement, int kind) {
  int stage = 0;
  try {
    const std::string path = GetSetupSqlXmlPath();
    if (path.empty()) return false;
    stage = 1;
    XmlDocument document(platform_.fs);
    // A new file's `root` is built aside and becomes the document only at the end.
    pugi::xml_document pieces;
    pugi::xml_node parent;
    // A load failure is only logged; if that leaves no document element, the check at stage 52
    // throws and the catch reports it.
    if (platform_.fs.FileExists(path)) {
      stage = 20;
      if (!document.Load(path)) {
        log_.WriteLog("ERROR in CInstallHelper::WriteSqlStatementToXml can't lod >" + path + "<",
                      kLine);
      }
      stage = 21;
      parent = document.DocumentElement();
    } else {
      stage = 10;
      parent = pieces.append_child("root");
    }
    stage = 30;
    const char* name = SqlStatementElementName(kind);
    if (name == nullptr) throw XmlError(kXmlErrorFail, "no element for this statement kind");
    // The element is first built in `pieces` and then copied below the parent.
    pugi::xml_node element = pieces.append_child(name);
    stage = 32;
    element.append_attribute("passwd").set_value(std::to_string(passwordNumber).c_str());
    stage = 40;
    element.append_attribute("dbq").set_value(database.c_str());
    stage = 50;
    element.text().set(statement.c_str());
    stage = 52;
    // When the file exists, the element still comes from `pieces`; only its copy lands below the
    // loaded document element.
    if (!parent) throw XmlError(kXmlErrorPointer, "the file has no document element");
    parent.append_copy(element);
    stage = 54;
    std::ostringstream xml;
    // The parent is printed raw, without a declaration, and loaded back as the whole document; for
    // a new file this is how `root` becomes the document.
    parent.print(xml, "", pugi::format_raw | pugi::format_no_declaration);
    if (!document.LoadText(xml.str())) throw XmlError(kXmlErrorFail, document.LastLoadError());
    stage = 60;
    settings_.SaveDocument(document, path);
    return true;
  } catch (...) {
    // Any throw ends the write with a warning that shows the stage it reached; the file is left as
    // it was before this call saved it.
    log_.ShowMessage(WithStage("CInstallHelper::WriteSqlStatementToXml", stage), mb::kIconWarning);
    return false;
  }
}

bool CInstallHelper::ExecXmlSqlFile() {
  // Both entry points share one run and differ only in the target, which lives as long as the
  // call.
  JetTarget target(*this);
  return RunSqlStatementFile(*this, target);
}

bool CInstallHelper::ExecXmlSqlFile50() {
  SqlServerTarget target(*this);
  return RunSqlStatementFile(*this, target);
}

}  // namespace tavo
