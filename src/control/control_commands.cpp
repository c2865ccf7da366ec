/*
 * Runs the commands of the control document. ExecControlXPath selects elements by XPath, evaluates
 * each element's validation expression, puts the named variables' assignments in front of the
 * element's own text and hands the element to RunCommand. RunCommand dispatches on the upper-cased
 * tag to one Exec method per command. Each Exec method reads its parameters as attributes,
 * evaluating the js...Expr ones as script with the element's text as definitions, and mostly logs
 * rather than fails. ExecDeleteFiles and ExecUnzip are the only commands that can answer false,
 * and a cabinet failure may also request an abort of the run.
 */
#include <array>
#include <vector>

#include "common/external_processes.h"
#include "common/user_interface.h"
#include "common/xml_access.h"
#include "control/control_xml.h"
#include "control/file_deletion.h"
#include "control/odbc_registration.h"
#include "engine/install_helper.h"
#include "platform/cabinet_reader.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kLogLine = LogEndLine | LogFlush;
constexpr int kHiddenWindow = 0;

void Log(CInstallHelper& helper, const std::string& text) { helper.Log().WriteLog(text, kLogLine); }

// An absent, empty or unknown mode means "begins"; the words are compared without case.
int CompareMode(const std::string& mode) {
  if (EqualsNoCase(mode, "match")) return kNameMatchesPattern;
  if (EqualsNoCase(mode, "end")) return kNameEnds;
  if (EqualsNoCase(mode, "exact")) return kNameEquals;
  return kNameBegins;
}

// The three information-media entries, in the order of kTplTokens.
constexpr const char* kTplTokens = "InfoTpl,InfoHs2,InfoTpl2";

// The registry string written for one information medium in each state; entry i belongs to the
// i-th token of kTplTokens.
struct TplEntry {
  const char* online;
  const char* offline;
};

constexpr std::array<TplEntry, 3> kTplEntries{{
    {"InfoTPL;0;1", "InfoTPL;0;1"},
    {"InfoHS2;0;1", "InfoHS2;1;0"},
    {"InfoTPL2;1;0", "InfoTPL2;0;1"},
}};

// An empty value counts as online, and so do "true", "on" and any text whose LeadingInt is above
// 0; everything else is offline.
bool IsOffline(const std::string& value) {
  return !value.empty() && !EqualsNoCase(value, "true") && !EqualsNoCase(value, "on") &&
         LeadingInt(value) <= 0;
}

}  // namespace

int CControlXml::ExecControlXPath(const std::string& query) {
  // Answers 0 without a document or query, -1 after any exception, otherwise the number of
  // elements counted below.
  if (!document_ || query.empty()) return 0;
  try {
    const pugi::xpath_node_set nodes = document_->SelectNodes(query);
    if (nodes.empty()) return 0;
    // Computed once, before the loop, for every ODBC command in the set.
    const std::string systemDir = OdbcSystemDirectory(helper_.platform().env);
    helper_.Dialog().PumpDialog();
    int count = 0;
    for (const pugi::xpath_node& found : nodes) {
      // The abort is checked before each element; elements already run stay in the count.
      if (helper_.Dialog().Aborting()) break;
      const pugi::xml_node element = found.node();
      if (element.type() != pugi::node_element) continue;  // text between commands
      const std::string tagAsWritten = element.name();
      helper_.Dialog().ShowExecuteText(&tagAsWritten);
      const std::string tag = AsciiUpper(tagAsWritten);
      // The element's text is script code that defines values, placed after the script header in
      // every evaluation made for this element.
      std::string definitions = UnifyLineEnds(NodeText(element));
      // Variables are assigned only after the validation: it sees them as null.
      const std::string validation =
          GetExprResult(GetAttributeValue(element, "jsValidateExpr"), definitions, "1");
      // An absent or blank validation, or one with an empty result, gives "1" and passes. A failed
      // validation skips the command but still counts the element; only a false from RunCommand
      // leaves it out.
      if (LeadingInt(validation) > 0) {
        definitions = GetVariableAssignments(GetAttributeValue(element, "validVars")) + definitions;
        if (!RunCommand(tag, element, definitions, systemDir)) continue;
      }
      ++count;
    }
    // The execute text is cleared and the dialog pumped on the normal path and on the error path
    // alike.
    helper_.Dialog().ShowExecuteText(nullptr);
    helper_.Dialog().PumpDialog();
    return count;
  } catch (...) {
    helper_.Log().ShowMessage("Error in ExecControlXPath, PATH=" + query, mb::kIconWarning);
    helper_.Dialog().ShowExecuteText(nullptr);
    helper_.Dialog().PumpDialog();
    return -1;
  }
}

// An unknown tag runs nothing and answers true, so it is counted.
bool CControlXml::RunCommand(const std::string& tag, const pugi::xml_node& element,
                             const std::string& definitions, const std::string& systemDir) {
  if (tag == "SHELL") {
    ExecShell(element, definitions);
  } else if (tag == "DELCONFIGITEM") {
    ExecDelConfigItem(element, definitions);
  } else if (tag == "EXECDELFILESLIST") {
    return ExecDeleteFiles(tag, element, definitions);
  } else if (tag == "UNZIP") {
    return ExecUnzip(tag, element, definitions);
  } else if (tag == "REGISTRY") {
    ExecRegistry(element, definitions);
  } else if (tag == "ODBC") {
    ExecOdbc(element, definitions, systemDir);
  }
  return true;
}

std::string CControlXml::DirectExpression(const pugi::xml_node& element, const char* attribute,
                                          const std::string& definitions) {
  // Unlike GetExprResult this has no default text: an absent attribute gives "" without running a
  // script, and a script error also gives "".
  const std::string expression = GetAttributeValue(element, attribute);
  if (expression.empty()) return {};
  return GetScriptResult(definitions, expression, true);
}

void CControlXml::ExecShell(const pugi::xml_node& element, const std::string& definitions) {
  const std::string command = DirectExpression(element, "jsCommandExpr", definitions);
  if (command.empty()) return;
  // The exit code is not examined; the log shows what ran.
  RunBatchCommand(helper_.platform(), helper_.Dialog().Window(), command, kHiddenWindow,
                  kWaitForever);
  // Logged after the command has finished, since kWaitForever waits for it.
  Log(helper_, "Shell:" + command);
}

void CControlXml::ExecDelConfigItem(const pugi::xml_node& element, const std::string& definitions) {
  const std::string toDelete =
      GetExprResult(GetAttributeValue(element, "jsDeleteExpr"), definitions, "");
  const std::string toIgnore =
      GetExprResult(GetAttributeValue(element, "jsIgnoreExpr"), definitions, "");
  // Both modes default to "begins" through CompareMode.
  helper_.DelConfigItem(toDelete, toIgnore, CompareMode(GetAttributeValue(element, "deleteMode")),
                        CompareMode(GetAttributeValue(element, "ignoreMode")));
}

bool CControlXml::ExecDeleteFiles(const std::string& tag, const pugi::xml_node& element,
                                  const std::string& definitions) {
  // The root is checked before any other attribute is evaluated; a bad root logs, answers false
  // and keeps the element out of the count.
  const std::string root =
      NormalizePath(GetExprResult(GetAttributeValue(element, "jsRootExpr"), definitions, ""));
  if (!helper_.platform().fs.DirectoryExists(root)) {
    Log(helper_, "ERROR in [" + tag + "] not a valid RootPath [" + root + "]");
    return false;
  }
  const std::string toDelete =
      GetExprResult(GetAttributeValue(element, "jsDeleteExpr"), definitions, "");
  const std::string toIgnore =
      GetExprResult(GetAttributeValue(element, "jsIgnoreExpr"), definitions, "");
  const std::string match =
      GetExprResult(GetAttributeValue(element, "jsMatchExpr"), definitions, "");
  // Each of these goes through ParseOnOff, so maxDeep="3" gives depth 3 and maxDeep="true" gives
  // 1; force alone is on when absent.
  const int recursion = ParseOnOff(GetAttributeValue(element, "recursion"), 0);
  const int force = ParseOnOff(GetAttributeValue(element, "force"), 1);
  const int depth = ParseOnOff(GetAttributeValue(element, "maxDeep"), 0);
  const int compareLevel = ParseOnOff(GetAttributeValue(element, "cmpDirs"), 0);
  const int testOnly = ParseOnOff(GetAttributeValue(element, "testOnly"), 0);
  // Only three of the switches become flags; depth and compareLevel are passed on as numbers.
  const int flags = (recursion != 0 ? kDeleteRecursive : 0) | (force != 0 ? kDeleteForce : 0) |
                    (testOnly != 0 ? kDeleteTestOnly : 0);
  helper_.ExecDeleteFilesList(root, match, toDelete, toIgnore, flags, depth, compareLevel);
  return true;
}

bool CControlXml::ExecUnzip(const std::string& tag, const pugi::xml_node& element,
                            const std::string& definitions) {
  const std::string cabinet =
      NormalizePath(GetExprResult(GetAttributeValue(element, "jsCabFileExpr"), definitions, ""));
  // With endOnError the failure is shown in a message box and aborts the run; without it the
  // failure is only logged.
  const bool stopRun = ParseOnOff(GetAttributeValue(element, "endOnError"), 0) != 0;
  FileSystem& fs = helper_.platform().fs;
  if (!fs.FileExists(cabinet)) {
    ReportUnzipFailure("ERROR in [" + tag + "] not a valid CABFILE[" + cabinet + "]", stopRun);
    return false;
  }
  ProductTree* tree = helper_.Settings().ProductFiles();
  if (tree != nullptr) tree->ForgetDirectories();
  // The callback dereferences tree, but it only runs through Iterate, which the condition below
  // reaches only with a non-null tree.
  const CabinetCallback extract = [&](const CabinetEntry& entry, std::string& target) {
    // The reader refuses such cabinets as a whole; this callback never writes
    // outside the product directory whatever reader it is given.
    if (IsUnsafeCabinetEntryName(entry.name)) return CabinetAction::kSkip;
    // For product directory "C:\P\" and entry "sub\a.dll" the target is the normalized
    // "C:\P\sub\a.dll".
    target = NormalizePath(productDir_ + entry.name);
    TreeEntry kind = TreeEntry::kMissing;
    // A target that cannot be prepared aborts the whole cabinet instead of skipping one file.
    return MakeRoomFor(*tree, target, kind) ? CabinetAction::kExtract : CabinetAction::kAbort;
  };
  // A file that cannot be written fails the whole cabinet: recording it as installed
  // would hide the missing file from every later run. A file it would replace stays
  // until its new content is complete.
  if (tree == nullptr || !helper_.platform().cabinets.Iterate(cabinet, extract, tree)) {
    ReportUnzipFailure("ERROR in [" + tag + "] extract error for [" + cabinet + "]", stopRun);
    return false;
  }
  // Recorded only after every entry has been extracted.
  helper_.RecordCabFileInConfig(cabinet);
  Log(helper_, tag + ": extract [" + cabinet + "] OK");
  return true;
}

void CControlXml::ReportUnzipFailure(const std::string& message, bool stopRun) {
  // SetAbortRequested is what ExecControlXPath's loop checks before the next element.
  if (!stopRun) {
    Log(helper_, message);
    return;
  }
  helper_.Log().ShowMessage(message, mb::kIconWarning);
  helper_.Dialog().SetAbortRequested(true);
}

void CControlXml::ExecRegistry(const pugi::xml_node& element, const std::string& definitions) {
  const std::string path = GetAttributeValue(element, "hkey");
  // An absent type means a string value; one that is present is taken as written.
  const std::string type =
      element.attribute("type") ? GetAttributeValue(element, "type") : std::string("REG_SZ");
  // A present but empty type attribute is passed on as the empty string.
  const std::string value = DirectExpression(element, "jsValueExpr", definitions);
  int errors = 0;
  // "SetTplOnline" is not a registry type but a switch of three medium entries, compared without
  // case; errors is 0 for every other type.
  if (EqualsNoCase(type, "SetTplOnline")) {
    errors = SetTplOnline(path, value);
  } else {
    helper_.Settings().SetRegValue(path, value, type);
  }
  Log(helper_, "Registry:" + path + ";" + value + ";" + type +
                   " ( errCount=" + std::to_string(errors) + " )");
}

// Answers the number of values that could not be written, or 1 when the indexed values are
// missing, a number is below 1 or the key does not open.
int CControlXml::SetTplOnline(std::string path, const std::string& value) {
  if (path.empty()) path = "HKNV\\TavoWin\\Infomittel";
  const bool offline = IsOffline(value);
  std::vector<int> numbers;
  // numbers must hold at least one index of 1 or more per token, in kTplTokens order.
  const int tokens =
      helper_.Settings().FindIndexedValues(numbers, path, "PathName#", kTplTokens, ",");
  if (tokens < static_cast<int>(kTplEntries.size()) || numbers.size() < kTplEntries.size()) {
    return 1;
  }
  for (size_t i = 0; i < kTplEntries.size(); ++i) {
    if (numbers[i] < 1) return 1;
  }
  std::unique_ptr<RegistryKey> key =
      helper_.Settings().OpenRegKey(path, reg_access::kAllAccess, true);
  if (!key) return 1;
  int failures = 0;
  // For numbers {4, 7, 9} and an offline value this writes PathName#4="InfoTPL;0;1",
  // PathName#7="InfoHS2;1;0" and PathName#9="InfoTPL2;0;1". A failed write does not stop the
  // others, so the result runs from 0 to 3.
  for (size_t i = 0; i < kTplEntries.size(); ++i) {
    const char* text = offline ? kTplEntries[i].offline : kTplEntries[i].online;
    if (key->SetValue("PathName#" + std::to_string(numbers[i]), RegType::kString,
                      RegStringData(text)) != kRegOk) {
      ++failures;
    }
  }
  return failures;
}

void CControlXml::ExecOdbc(const pugi::xml_node& element, const std::string& definitions,
                           const std::string& systemDir) {
  // The data source name is taken as written, not evaluated.
  const std::string name = GetAttributeValue(element, "name");
  if (name.empty()) {
    Log(helper_, "ODBC: [Name is empty]");
    return;
  }
  std::string database = DirectExpression(element, "jsDbqExpr", definitions);
  if (database.empty()) {
    Log(helper_, "ODBC:" + name + " Error: DBQ is empty");
    return;
  }
  FileSystem& fs = helper_.platform().fs;
  // Normalized before the existence check, and stored as the full path.
  database = NormalizePath(database);
  if (!fs.FileExists(database)) {
    Log(helper_, "ODBC:" + name + " Error: DBQ not exists:" + database);
    return;
  }
  OdbcDataSource source;
  source.name = name;
  source.database = fs.FullPath(database);
  source.defaultDir = DirectExpression(element, "jsDefaultDirExpr", definitions);
  // Without expressions the default directory is the database's directory and the description is
  // its file name.
  if (source.defaultDir.empty()) source.defaultDir = DirectoryOf(source.database);
  source.description = DirectExpression(element, "jsDescriptionExpr", definitions);
  if (source.description.empty()) source.description = FileNameOf(source.database);
  RegisterOdbcDataSource(helper_, source, systemDir);
  Log(helper_, "ODBC:" + name + " (done)");
}

}  // namespace tavo
