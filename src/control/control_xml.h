#pragma once
// CControlXml: the control file of the medium as the run sees it. It holds the
// loaded document and the script header every evaluation starts with, evaluates
// script expressions against it, decides which cabinets are wanted, and runs the
// command stages.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cab_file_info.h"
#include "platform/xml_document.h"

namespace tavo {

class DirectoryWalk;

class CInstallHelper;

class CControlXml {
 public:
  // Must follow ControlScript::FindControlFile: loads the file it chose. A
  // missing or unreadable file leaves the object without a document.
  explicit CControlXml(CInstallHelper& helper);
  ~CControlXml();
  CControlXml(const CControlXml&) = delete;
  CControlXml& operator=(const CControlXml&) = delete;

  bool HasDocument() const { return document_ != nullptr; }
  // The loaded document; nullptr without one.
  XmlDocument* Document() { return document_.get(); }
  const std::string& ProductDir() const { return productDir_; }
  const std::string& ControlFilePath() const { return controlFilePath_; }
  const std::string& ScriptHeader() const { return scriptHeader_; }

  // Makes the names of the run's cabinets (in map order, discarded ones too)
  // visible to every later evaluation as `sCabs`.
  void AppendCabinetList(const CabFileMap& cabinets);

  // header + definitions + CR LF + expression. On a failed evaluation logs the
  // error and the text and answers "" (emptyOnError) or "0". Throws
  // ScriptConversionError for an object result.
  std::string GetScriptResult(const std::string& definitions, const std::string& expression,
                              bool emptyOnError);
  // `defaultText` for a blank expression, a failed evaluation or an empty result.
  std::string GetExprResult(const std::string& expression, const std::string& definitions,
                            const std::string& defaultText);

  // True when the cabinet is wanted: the first item whose filter matches the
  // file name decides; no document, no item or no match means wanted.
  bool IsValidControlItem(const std::string& cabPath);

  // Digits before the file name's last dot, else //init/@version, else the
  // command line's version.
  std::string GetControlVersion();

  // "on"/"true"/"ok" (or a prefix of them) 1, "off"/"false" 0, else the number.
  static int ParseOnOff(std::string_view text, int defaultValue);
  // '*', '?', sets with ranges; ASCII case ignored; whole name. '?' and a set
  // stand for one character (a UTF-16 unit, as on the original platform), and
  // either path separator matches the other.
  static bool MatchWildcard(std::string_view name, std::string_view pattern);

  // ---- Control variables (control_variables.cpp) ----

  // Assignment lines ("name=\"value\";" CR LF) for the variables named in a
  // command's validVars text, computed afresh.
  std::string GetVariableAssignments(const std::string& validVars);
  // Full paths of the files below `root` matching one of the ';'-separated
  // patterns (every file without patterns), each followed by CR LF.
  std::string GetFileList(const std::string& root, const std::string& patterns, int depth);

  // ---- Control commands ----
  // (control_commands.cpp)

  // Runs every command element below the stage `query` selects, in document order,
  // until abortRequested is set. Answers the elements handled (0 without document
  // or match); -1 after an error that ended the stage, reported as a warning.
  int ExecControlXPath(const std::string& query);
  // Switches the three information-media entries of `path` (default
  // HKNV\TavoWin\Infomittel) online or offline by `value`; answers the failed
  // writes, 1 when the entries are not all there.
  int SetTplOnline(std::string path, const std::string& value);

 private:
  // False for the error exits that leave the element out of the count.
  bool RunCommand(const std::string& tag, const pugi::xml_node& element,
                  const std::string& definitions, const std::string& systemDir);
  // The attribute evaluated as a script; "" for an empty attribute or a failure.
  std::string DirectExpression(const pugi::xml_node& element, const char* attribute,
                               const std::string& definitions);
  void ExecShell(const pugi::xml_node& element, const std::string& definitions);
  void ExecDelConfigItem(const pugi::xml_node& element, const std::string& definitions);
  bool ExecDeleteFiles(const std::string& tag, const pugi::xml_node& element,
                       const std::string& definitions);
  bool ExecUnzip(const std::string& tag, const pugi::xml_node& element,
                 const std::string& definitions);
  void ReportUnzipFailure(const std::string& message, bool stopRun);
  void ExecRegistry(const pugi::xml_node& element, const std::string& definitions);
  void ExecOdbc(const pugi::xml_node& element, const std::string& definitions,
                const std::string& systemDir);

 private:
  void BuildScriptHeader();
  std::string VariableValue(const pugi::xml_node& var);
  std::string RegistryVariable(const std::string& raw, bool asDword);
  std::string FileContentVariable(const std::string& path, bool eightBit);
  int WalkFiles(const std::string& dir, const std::vector<std::string>& patterns, int depth,
                DirectoryWalk& walk, std::string& list);

  CInstallHelper& helper_;
  std::unique_ptr<XmlDocument> document_;
  std::string productDir_;
  std::string controlFilePath_;
  std::string scriptHeader_;
};

// `value` as a script string literal in `quote`s: backslash, that quote, CR, LF and
// the Unicode line and paragraph separators escaped.
std::string ScriptStringLiteral(std::string_view value, char quote = '"');
// Every CR LF pair, lone CR and lone LF becomes CR LF.
std::string UnifyLineEnds(std::string_view text);

}  // namespace tavo
