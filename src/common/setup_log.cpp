// The setup log and the ways the engine speaks to the user, each of which goes
// through the log.
#include "common/setup_log.h"

#include <cstdio>

#include "common/dialog_protocol.h"
#include "common/installation_settings.h"
#include "common/message_catalogue.h"
#include "common/setup_error.h"
#include "common/status_window.h"
#include "common/user_interface.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr const char* kLogDirectory = "Log";
constexpr const char* kLogFileName = "TavoDataLog.log";
constexpr const char* kStartMarker = "\r\n~~~~ START ~~@ %.4d-%.2d-%.2d %02d:%02d\r\n";
constexpr const char* kEndMarker = "~~~~ END ~~~~@ %.4d-%.2d-%.2d %02d:%02d";

std::string FormatMarker(const char* format, const LocalTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, format, time.year, time.month, time.day, time.hour, time.minute);
  return text;
}

// The log holds UTF-16LE code units without a byte-order mark.
bool WriteUtf16(OpenFile& file, std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return file.Write(bytes.data(), bytes.size());
}

// The program file's name without its extension.
std::string ProgramTitle(const SystemInfo& system) {
  const std::string name = FileNameOf(system.ProgramPath());
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

}  // namespace

SetupLog::SetupLog(const Platform& platform, UserInterface& ui, InstallationSettings& settings,
                   DialogProtocol& dialog)
    : platform_(platform), ui_(ui), settings_(settings), dialog_(dialog) {}

SetupLog::~SetupLog() { CloseLog(); }

int SetupLog::WriteLog(const std::string* text, int flags) {
  if (text == nullptr) return 0;
  if (logPath_.empty()) {
    const std::string productDir = settings_.GetProductDir();
    if (productDir.empty()) return -1;
    logPath_ = productDir + kLogDirectory + kPathSeparator + kLogFileName;
  }
  if (!logFile_) {
    // Appended to and shared: other processes and objects may write at the same time.
    // Never through a link: the log of a product is written only inside it.
    ProductTree* tree = settings_.ProductTreeFor(logPath_);
    logFile_ = tree != nullptr ? tree->Open(logPath_, OpenMode::kAppend)
                               : platform_.fs.Open(logPath_, OpenMode::kAppend);
    if (!logFile_) return -1;
    WriteUtf16(*logFile_, FormatMarker(kStartMarker, platform_.system.Now()));
  }
  // One write per line: a reader beside the run never sees a line without its end.
  const bool written =
      (flags & LogEndLine) != 0 ? WriteUtf16(*logFile_, *text + "\r\n") : WriteUtf16(*logFile_, *text);
  if ((flags & LogFlush) != 0 && !logFile_->Sync()) {
    logFile_.reset();
    return -1;
  }
  return written ? 1 : -1;
}

void SetupLog::CloseLog() {
  if (!logFile_) return;
  WriteLog(FormatMarker(kEndMarker, platform_.system.Now()), LogEndLine | LogFlush);
  logFile_.reset();
}

int SetupLog::ShowMessage(const std::string& text, unsigned style) {
  WriteLog(text, LogEndLine);
  if (dialog_.Silent()) return 0;
  return ui_.ShowMessageBox(text, ProgramTitle(platform_.system), style);
}

int SetupLog::ShowMessageId(int id, unsigned style) {
  return ShowMessage(LoadAppString(id), style);
}

int SetupLog::AskAbortRetryIgnore(const std::string& text) {
  if (dialog_.Silent()) {
    WriteLog(text, LogEndLine);
    return 0;
  }
  const bool hasMainWindow = dialog_.Window() != nullptr && dialog_.Window()->Exists();
  return ui_.ShowMessageBox(text, hasMainWindow ? dialog_.Window()->Caption() : std::string(),
                            mb::kAbortRetryIgnore | mb::kIconError);
}

void SetupLog::RaiseLastError() { throw SetupError(LastError::Text()); }

}  // namespace tavo
