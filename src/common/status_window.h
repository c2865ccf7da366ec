#pragma once
// The setup dialog as the engine sees it: the three calls of the dialog protocol.
#include <cstdint>
#include <string>

namespace tavo {

struct ProgressInfo {
  std::string path;  // status line text: the file being extracted
  int32_t filesTotal = 0;
  int32_t filesDone = 0;
  bool cancelled = false;  // set by the dialog when the user confirmed a cancel
  int64_t bytesTotal = 0;  // of the files to extract
  int64_t bytesDone = 0;   // of the files handed to the extraction so far
};

class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  virtual bool Exists() const = 0;
  virtual bool Visible() const = 0;
  virtual std::string Caption() const = 0;
  // Progress of the run: phase 1 starts the extraction, phase 0 reports one file.
  // The dialog writes its cancel state into info.cancelled.
  virtual void Progress(int phase, ProgressInfo& info) = 0;
  // Processes pending events; true when the user has cancelled.
  virtual bool Pump() = 0;
  // Shows the text of a control command (nullptr: none).
  virtual void Execute(const std::string* text) = 0;
};

}  // namespace tavo
