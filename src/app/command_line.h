#pragma once
// The command line: /S, /D or /DROPS, /R or /RUN, /V or /VERSION with a value, and
// the data medium's directory; --plan and --json ask for a plan instead of a run,
// --verify [--json] for a check of the installed data, --repair for a run limited
// to the cabinets with problems.
// Long options ("--plan") match without regard to case; an unknown one is an error,
// unlike an unknown "/X", which the Windows-style parsing ignores.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tavo {

enum class LongOption { kNone, kPlan, kJson, kVerify, kRepair, kHelp, kVersion, kUnknown };

// The long option `arg` names as given ("--Plan"); kNone when it is no long option.
// "-h" and "/?" are the usage too.
LongOption ParseLongOption(std::string_view arg);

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
