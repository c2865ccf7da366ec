#pragma once
// The command line: /S, /D or /DROPS, /R or /RUN, /V or /VERSION with a value, and
// the data medium's directory; --plan and --json ask for a plan instead of a run,
// --verify [--json] for a check of the installed data, --repair for a run limited
// to the cabinets with problems.
// --progress-fd N streams a run's progress to a descriptor of the caller's.
// Long options ("--plan") match without regard to case; an unknown one is an error,
// unlike an unknown "/X", which the Windows-style parsing ignores.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavo {

enum class LongOption { kNone, kPlan, kJson, kVerify, kRepair, kHelp, kVersion, kProgressFd, kUnknown };

// The long option `arg` names as given ("--Plan"); kNone when it is no long option.
// "-h" and "/?" are the usage too.
LongOption ParseLongOption(std::string_view arg);

// The descriptor of "--progress-fd N" or "--progress-fd=N" at args[i]; i moves past
// a value taken from the next argument. nullopt when the value is missing or no
// descriptor number.
std::optional<int> ProgressFdArgument(const std::vector<std::string>& args, size_t& i);

// What the arguments ask before any installation is looked at.
struct InformationRequest {
  enum Kind { kNone, kUsage, kVersion, kUsageError } kind = kNone;
  std::string problem;  // for kUsageError: what is wrong, naming the argument
};
InformationRequest FindInformationRequest(const std::vector<std::string>& args);

class CAppCommandLineInfo {
 public:
  // One token; a flag arrives without its leading "/" or "-".
  void ParseParam(const std::string& token, bool isFlag, bool isLast);
  // Every argument in order, as the program received them. "-" starts a flag; so
  // does "/", except for a path: one with a second separator (/media/cdrom/CD1), or
  // an existing one (/data) that is no flag of ours.
  void ParseCommandLine(const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& pathExists);

  bool silentMode = false;
  bool dropsMode = false;
  bool runMode = false;
  std::string versionText;
  bool planMode = false;    // --plan
  bool jsonOutput = false;  // --json
  bool verifyMode = false;  // --verify
  bool repairMode = false;  // --repair
  int progressFd = -1;      // --progress-fd: where the run's progress goes, -1 nowhere
  std::string fileName;     // the first plain token that is not the value of /V
  // The first "/name" taken as a flag that is none of ours: a path that does not
  // exist, as far as a caller that needs a path can tell.
  std::string unknownSlashFlag;

 private:
  std::string lastFlag_;  // links /V with the value that follows
};

// The arguments parsed with paths looked up in `fs`.
CAppCommandLineInfo ParseArguments(const std::vector<std::string>& args, const FileSystem& fs);

}  // namespace tavo
