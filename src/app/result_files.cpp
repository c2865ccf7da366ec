// The result of a run for programs that start the setup in drops mode.
#include <cstdio>

#include "app/command_line.h"
#include "app/setup_app.h"
#include "common/exit_status.h"
#include "common/run_progress.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

constexpr const char* kUnknownState = "1;unknown state";
constexpr const char* kSilentTextFile = "_dropserrortext.txt";
constexpr const char* kSilentCodeFile = "_dropserrorlevel.txt";

}  // namespace

void CSetupApp::WriteResultFiles(const std::string& silentDir) {
  // Every ending with a result comes here, once; the stream's last line is that result.
  ReportResult();
  if (!dropsMode) return;
  if (resultText.empty()) resultText = kUnknownState;
  const int32_t code = LeadingInt(resultText);
  const size_t semicolon = resultText.find(';');
  if (semicolon != std::string::npos) resultText = resultText.substr(semicolon + 1);

  std::unique_ptr<ProductTree> productFiles;  // the files of /R go only through it
  const auto [textFile, codeFile] =
      ResultFilesOf(silentMode, runMode, silentDir, productFiles, true);
  WriteResultFile(textFile, resultText, productFiles.get());
  resultText = std::to_string(code);
  WriteResultFile(codeFile, resultText, productFiles.get());
}

void CSetupApp::WriteResultFile(const std::string& file, const std::string& text,
                                ProductTree* tree) {
  if (file.empty()) return;
  std::string why;
  if (WriteTextFile(&file, &text, tree, &why) >= 0) return;
  // A caller that finds no result must be able to learn why (a read-only disc, say).
  const std::string report = "cannot write the result file " + file + ": " + why;
  std::fprintf(stderr, "tavo-datasetup: %s\n", report.c_str());
  WriteLogLine("tavo-datasetup: " + report);
}

void CSetupApp::ReportResult() {
  if (progress == nullptr) return;
  const std::string result = resultText.empty() ? kUnknownState : resultText;
  const size_t semicolon = result.find(';');
  RunOutcome outcome;
  outcome.code = LeadingInt(result);
  outcome.text = semicolon == std::string::npos ? result : result.substr(semicolon + 1);
  outcome.exitStatus = ExitStatusOf(result);
  outcome.reboot = outcome.text.ends_with(": reboot=true");
  progress->Finished(outcome);
  const std::string note = progress->TakeLogNote();
  if (!note.empty()) WriteLogLine(note);
}

void CSetupApp::WriteLogLine(const std::string& line) {
  const std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
  CInstallHelper log(platform_, quiet->Ui());
  log.Log().WriteLog(line, LogEndLine | LogFlush);
}

void CSetupApp::RemoveEarlierResult(const CAppCommandLineInfo& commandLine) {
  if (!commandLine.dropsMode) return;
  if (commandLine.silentMode) {
    RemoveEarlierSilentResult(platform_.fs, platform_.system, commandLine);
    return;
  }
  std::unique_ptr<ProductTree> productFiles;
  const auto [textFile, codeFile] =
      ResultFilesOf(false, commandLine.runMode, std::string(), productFiles, false);
  for (const std::string& file : {textFile, codeFile}) {
    if (!file.empty() && productFiles) productFiles->RemoveFile(file);
  }
}

void RemoveEarlierSilentResult(FileSystem& fs, const SystemInfo& system,
                               const CAppCommandLineInfo& commandLine) {
  if (!commandLine.dropsMode || !commandLine.silentMode) return;
  // A silent run writes them into the medium's directory, where it works.
  const std::string medium = AbsoluteSourceDir(
      fs, commandLine.fileName.empty() ? DirectoryOf(system.ProgramPath()) : commandLine.fileName);
  if (medium.empty()) return;
  for (const char* name : {kSilentTextFile, kSilentCodeFile}) {
    const std::string file = JoinPath(medium, name);
    if (fs.FileExists(file)) fs.RemoveFile(file);
  }
}

std::pair<std::string, std::string> CSetupApp::ResultFilesOf(bool silent, bool run,
                                                             const std::string& silentDir,
                                                             std::unique_ptr<ProductTree>& tree,
                                                             bool forWriting) {
  if (silent) {
    if (silentDir.empty()) return {};
    return {JoinPath(silentDir, kSilentTextFile), JoinPath(silentDir, kSilentCodeFile)};
  }
  if (!run) return {};
  std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
  CInstallHelper settings(platform_, quiet->Ui());
  const std::string productDir = settings.Settings().GetProductDir();
  // Without a product directory the files would go to the root: none then.
  if (productDir.empty()) return {};
  // Opening the tree makes a missing product directory; only a result is worth that.
  if (!forWriting && !platform_.fs.DirectoryExists(productDir)) return {};
  tree = platform_.fs.OpenProductTree(productDir);
  if (!tree) return {};
  const std::string logDir = JoinPath(productDir, "log");
  return {JoinPath(logDir, "errortext.txt"), JoinPath(logDir, "errorlevel.txt")};
}

int32_t CSetupApp::WriteTextFile(const std::string* path, const std::string* text,
                                 ProductTree* tree, std::string* why) {
  if (path == nullptr) return -1;
  if (text == nullptr || path->empty()) return 0;
  // A byte kept as itself comes out unchanged by the low-byte rule.
  const std::u16string units = Utf8ToUtf16(*text, NotUtf8::kKeepBytes);
  std::string bytes;
  bytes.reserve(units.size());
  for (char16_t unit : units) bytes.push_back(static_cast<char>(unit & 0xFF));
  // Readers never see half a result. When this one cannot be written (a full disk,
  // say), the result of an earlier run must not pass for it.
  const bool written = tree != nullptr ? tree->WriteFileAtomic(*path, bytes)
                                       : platform_.fs.WriteFileAtomic(*path, bytes);
  if (!written) {
    if (why != nullptr) *why = LastError::Text();
    if (tree != nullptr) {
      tree->RemoveFile(*path);
    } else {
      platform_.fs.RemoveFile(*path);
    }
    return -1;
  }
  return static_cast<int32_t>(units.size());
}

}  // namespace tavo
