#pragma once
// The command line: /S, /D or /DROPS, /R or /RUN, /V or /VERSION with a value, and
// the data medium's directory; --plan and --json ask for a plan instead of a run.
#include <functional>
#include <string>
#include <vector>

namespace tavo {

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
  std::string fileName;     // the first plain token that is not the value of /V

 private:
  std::string lastFlag_;  // links /V with the value that follows
};

}  // namespace tavo
