#pragma once
// What a run reports as it goes to whoever watches it (a calling program's progress
// stream): stages, cabinets, file counts, questions and the final result. The
// engine calls it at a few points; it never changes what the run does.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

struct FileCounts {
  int32_t filesDone = 0;
  int32_t filesTotal = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
};

struct CabinetStart {
  std::string name;
  int32_t disc = 1;
  int32_t files = 0;
  int64_t bytes = 0;  // of its files, uncompressed
};

// One question put to the user (or to the front end that answers for one).
struct Question {
  std::string kind;     // the buttons ("abort-retry-ignore", "yes-no", ...), "disc" or "restart"
  std::string text;     // the message, or the disc chooser's title
  std::string cabinet;  // the cabinet a disc chooser looks for
  std::string answer;   // the button, the directory chosen, "yes"/"no"; empty: none chosen
};

struct RunOutcome {
  int32_t code = 0;
  std::string text;  // as the result file has it: "ok: reboot=false"
  int exitStatus = 0;
  bool reboot = false;
};

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  virtual void StageStarted(std::string_view stage) = 0;
  virtual void StageEnded(std::string_view stage) = 0;
  virtual void CabinetStarted(const CabinetStart& cabinet) = 0;
  // `result` as the run's result would say it: "0;ok", "4;error[...]", "3;abort";
  // `counts` the run's files so far.
  virtual void CabinetEnded(const std::string& name, const std::string& result,
                            const FileCounts& counts) = 0;
  // Called for every file; a watcher decides how often it passes that on.
  virtual void FilesDone(const FileCounts& counts) = 0;
  virtual void Asked(const Question& question) = 0;
  virtual void Finished(const RunOutcome& outcome) = 0;
  // A line the setup log should get about the watcher itself (its stream broke),
  // handed out once; empty when there is none.
  virtual std::string TakeLogNote() = 0;
};

}  // namespace tavo
