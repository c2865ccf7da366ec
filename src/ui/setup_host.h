#pragma once
// What the setup dialog needs of the program that shows it: what the run is asked
// to do, and where its result goes.
#include <string>

#include "platform/platform.h"

namespace tavo {

class RunProgress;

class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual const Platform& platform() const = 0;
  virtual const std::string& SourceDir() const = 0;
  virtual const std::string& VersionText() const = 0;
  virtual bool SilentMode() const = 0;
  virtual bool RunMode() const = 0;
  // Who watches the run (the caller's progress stream); nullptr when nobody does.
  virtual RunProgress* Progress() const = 0;
  // A repair: only the cabinets with problems, no stage of the control file.
  virtual bool RepairMode() const = 0;
  // The run's result text, with its reboot note, and whether the user agreed to
  // restart; an empty text while no run has ended.
  virtual void SetRunResult(const std::string& resultText, bool restartAccepted) = 0;
};

}  // namespace tavo
