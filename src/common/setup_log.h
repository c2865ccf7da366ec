#pragma once
// The setup log in the product's log directory, and the messages to the user, each
// of which goes through it.
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace tavo {

class DialogProtocol;
class InstallationSettings;
class OpenFile;
class UserInterface;

// WriteLog flags.
inline constexpr int LogEndLine = 1;
inline constexpr int LogFlush = 2;

class SetupLog {
 public:
  SetupLog(const Platform& platform, UserInterface& ui, InstallationSettings& settings,
           DialogProtocol& dialog);
  ~SetupLog();  // closes the log with its end marker
  SetupLog(const SetupLog&) = delete;
  SetupLog& operator=(const SetupLog&) = delete;

  int WriteLog(const std::string* text, int flags);
  int WriteLog(const std::string& text, int flags) { return WriteLog(&text, flags); }
  int ShowMessage(const std::string& text, unsigned style);
  int ShowMessageId(int id, unsigned style);
  int AskAbortRetryIgnore(const std::string& text);
  [[noreturn]] void RaiseLastError();
  // Writes the end marker when this object opened the log, and closes it.
  void CloseLog();

  // Empty until the first line is written, unless set: a plan writes its log into
  // its own directory.
  const std::string& LogPath() const { return logPath_; }
  void SetLogPath(std::string path) { logPath_ = std::move(path); }

 private:
  const Platform& platform_;
  UserInterface& ui_;
  InstallationSettings& settings_;
  DialogProtocol& dialog_;
  std::string logPath_;
  std::unique_ptr<OpenFile> logFile_;
};

}  // namespace tavo
