#pragma once
// CInstallHelper: the engine object of one run and the shared state of the setup
// log, settings, cabinets, control file and databases. Its operations are defined in
// the files of the subsystem they belong to; they are listed here grouped the same way.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/setup_error.h"
#include "engine/cab_file_info.h"
#include "platform/platform.h"

namespace tavo {

class CControlXml;
class OpenFile;
class StatusWindow;
class UserInterface;

// WriteLog flags.
inline constexpr int LogEndLine = 1;
inline constexpr int LogFlush = 2;

class CInstallHelper {
 public:
  CInstallHelper(const Platform& platform, UserInterface& ui);
  ~CInstallHelper();  // closes the setup log with its end marker
  CInstallHelper(const CInstallHelper&) = delete;
  CInstallHelper& operator=(const CInstallHelper&) = delete;

  const Platform& platform() const { return platform_; }
  UserInterface& ui() const { return ui_; }

  // ---- Setup log and messages (common/setup_log.cpp) ----
  int WriteLog(const std::string* text, int flags);
  int WriteLog(const std::string& text, int flags) { return WriteLog(&text, flags); }
  int ShowMessage(const std::string& text, unsigned style);
  int ShowMessageId(int id, unsigned style);
  int AskAbortRetryIgnore(const std::string& text);
  [[noreturn]] void RaiseLastError();
  // Writes the end marker when this object opened the log, and closes it.
  void CloseLog();

  // ---- Installation settings (common/installation_settings.cpp) ----
  std::string GetConfigurationField(int n);
  bool IsServerInstalled();
  bool HasAdminRights();
  std::string GetProductDir();
  bool IsApos2Enabled();
  std::string GetLocalComputerName();
  std::string GetSqlcmdPath();
  std::string GetDtexecPath();
  bool IsLanguageInstalled(const std::string& culture);
  std::string GetLngNotInList();
  std::string GetMakeNotInList();

  // ---- Registry access (common/registry_access.cpp) ----
  std::unique_ptr<RegistryKey> OpenRegKey(const std::string& keyPath, uint32_t access,
                                          bool create);
  int SetRegValue(const std::string& path, const std::string& value, const std::string& type);
  int FindIndexedValues(std::vector<int>& numbers, const std::string& keyPath,
                        const std::string& prefix, const std::string& tokenList,
                        const std::string& separator);

  // ---- Dialog protocol senders (common/dialog_protocol.cpp) ----
  void PumpDialog();
  void ShowExecuteText(const std::string* text);

  // ---- Installed configuration file (engine/installed_config.cpp) ----

  // ---- Control file (control/*.cpp) ----

  // ---- Database services (database/*.cpp) ----

  // ---- Run state ----
  std::string sourceDir;
  std::string controlFilePath;
  StatusWindow* statusWindow = nullptr;
  bool silent = false;
  bool extractMode = false;
  bool abortRequested = false;
  bool rebootNeeded = false;
  bool ghMode = false;
  bool chainMode = false;
  int32_t filesToInstall = 0;
  int32_t filesDone = 0;
  int32_t dataVersion = 0;
  CControlXml* controlXml = nullptr;
  int64_t requiredBytes = 0;
  std::string currentTarget;
  CabFileInfo* currentCab = nullptr;
  CabFileMap cabFileMap;
  std::vector<std::string> extractedMdbFiles;
  std::map<std::string, std::string> expectedDigests;  // file name -> digest

  // Setup log (common/setup_log.cpp).
  std::string logPath;
  std::unique_ptr<OpenFile> logFile;

 private:
  const Platform& platform_;
  UserInterface& ui_;
};

}  // namespace tavo
