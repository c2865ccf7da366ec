#pragma once
// --progress-fd: the run's progress as JSON lines on a descriptor of the caller's,
// one object per line, each line written whole as it happens.
#include <cstdint>
#include <optional>
#include <string>

#include "common/run_progress.h"
#include "platform/descriptor_lines.h"

namespace tavo {

class Clock;

class ProgressStream final : public RunProgress {
 public:
  // File counts go out at most once per this many milliseconds.
  static constexpr int64_t kFileCountsIntervalMs = 250;

  ProgressStream(int fd, const Clock& clock);

  void StageStarted(std::string_view stage) override;
  void StageEnded(std::string_view stage) override;
  void CabinetStarted(const CabinetStart& cabinet) override;
  void CabinetEnded(const std::string& name, const std::string& result,
                    const FileCounts& counts) override;
  void FilesDone(const FileCounts& counts) override;
  void Asked(const Question& question) override;
  void Finished(const RunOutcome& outcome) override;
  std::string TakeLogNote() override;

 private:
  // Writes one object; after a failed write the stream stays silent, as its reader
  // has gone, and the log is told once.
  void Send(const std::string& object);

  DescriptorLines lines_;
  const Clock& clock_;
  bool stopped_ = false;
  std::string logNote_;
  std::optional<int64_t> lastCountsMs_;
};

}  // namespace tavo
