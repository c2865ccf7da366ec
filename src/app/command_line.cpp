#include "app/command_line.h"

#include "platform/text.h"

namespace tavo {

void CAppCommandLineInfo::ParseParam(const std::string& token, bool isFlag, bool /*isLast*/) {
  if (isFlag) {
    lastFlag_ = token;
    if (EqualsNoCase(token, "S")) silentMode = true;
    if (EqualsNoCase(token, "D") || EqualsNoCase(token, "DROPS")) dropsMode = true;
    if (EqualsNoCase(token, "R") || EqualsNoCase(token, "RUN")) runMode = true;
    // Long options arrive as "-plan" and are written exactly so.
    if (token == "-plan") planMode = true;
    if (token == "-json") jsonOutput = true;
    return;
  }
  if (EqualsNoCase(lastFlag_, "V") || EqualsNoCase(lastFlag_, "VERSION")) {
    versionText = token;
  } else if (fileName.empty()) {
    fileName = token;
  }
  lastFlag_.clear();
}

namespace {

bool IsOwnFlag(std::string_view name) {
  for (const char* flag : {"S", "D", "DROPS", "R", "RUN", "V", "VERSION"}) {
    if (EqualsNoCase(name, flag)) return true;
  }
  return false;
}

// Windows paths never start with "/"; ours do.
bool IsFlag(const std::string& arg, const std::function<bool(const std::string&)>& pathExists) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  const std::string_view name = std::string_view(arg).substr(1);
  if (IsOwnFlag(name)) return true;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  return !pathExists(arg);
}

}  // namespace

void CAppCommandLineInfo::ParseCommandLine(
    const std::vector<std::string>& args,
    const std::function<bool(const std::string&)>& pathExists) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isFlag = IsFlag(arg, pathExists);
    ParseParam(isFlag ? arg.substr(1) : arg, isFlag, i + 1 == args.size());
  }
}

}  // namespace tavo
