/*
 * Parses the program's arguments in two passes over the same list. FindInformationRequest runs
 * first and looks only for help, version and misused long options, keeping just the first problem
 * it finds. CAppCommandLineInfo::ParseCommandLine then fills the run's fields: it consumes the
 * long options itself and passes every other token to ParseParam, deciding with IsFlag whether a
 * leading "/" starts a flag or a path. ProgressFdArgument may move the shared loop index past a
 * separate value, so both passes skip that value. lastFlag_ carries a flag over to the next plain
 * token, which is how /V receives its value.
 */
#include "app/command_line.h"

#include <algorithm>

#include "platform/text.h"

namespace tavo {

LongOption ParseLongOption(std::string_view arg) {
  if (arg == "/?" || EqualsNoCase(arg, "-h")) return LongOption::kHelp;
  // A bare "--" or any argument without the two dashes is no long option, so it is left to the
  // Windows-style parsing.
  if (arg.size() < 3 || arg.substr(0, 2) != "--") return LongOption::kNone;
  const std::string_view name = arg.substr(2);
  if (EqualsNoCase(name, "plan")) return LongOption::kPlan;
  if (EqualsNoCase(name, "json")) return LongOption::kJson;
  if (EqualsNoCase(name, "verify")) return LongOption::kVerify;
  if (EqualsNoCase(name, "repair")) return LongOption::kRepair;
  if (EqualsNoCase(name, "help")) return LongOption::kHelp;
  if (EqualsNoCase(name, "version")) return LongOption::kVersion;
  // Without '=', find gives npos and the whole name is compared, so "--progress-fd" and
  // "--progress-fd=3" both match, but "--progress-fdx" does not.
  if (EqualsNoCase(name.substr(0, name.find('=')), "progress-fd")) return LongOption::kProgressFd;
  return LongOption::kUnknown;
}

std::optional<int> ProgressFdArgument(const std::vector<std::string>& args, size_t& i) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  std::string value;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size()) {
    // The next argument is taken whatever it is: in "--progress-fd --plan" the "--plan" becomes
    // the value, fails the digit check and is never parsed as an option.
    value = args[++i];
  }
  // At most nine digits keeps stoi within int (999999999 is below 2^31). "--progress-fd=" leaves
  // an empty value and is rejected.
  if (value.empty() || value.size() > 9 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return IsAsciiDigit(c); })) {
    return std::nullopt;
  }
  return std::stoi(value);
}

InformationRequest FindInformationRequest(const std::vector<std::string>& args) {
  InformationRequest found;
  int modes = 0;       // --plan, --verify and --repair exclude each other
  bool reads = false;  // a mode whose answer --json can shape
  bool json = false;
  bool progress = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    switch (ParseLongOption(arg)) {
      case LongOption::kHelp:
        // Help wins at once, even over problems found in earlier arguments.
        return {InformationRequest::kUsage, {}};
      case LongOption::kVersion:
        // Version is recorded only while nothing else is; a problem found later still turns it
        // into kUsageError.
        if (found.kind == InformationRequest::kNone) found.kind = InformationRequest::kVersion;
        break;
      case LongOption::kUnknown:
        if (found.problem.empty()) found.problem = "unknown option " + arg;
        break;
      case LongOption::kPlan:
      case LongOption::kVerify:
        reads = true;
        ++modes;
        break;
      case LongOption::kRepair:
        ++modes;
        break;
      case LongOption::kJson:
        json = true;
        break;
      case LongOption::kProgressFd:
        progress = true;
        if (!ProgressFdArgument(args, i) && found.problem.empty())
          found.problem = arg + " needs a file descriptor number (--progress-fd 3)";
        break;
      case LongOption::kNone:
        break;
    }
  }
  // The combination checks run in order and only while no problem is recorded, so the first rule
  // broken is the one reported.
  if (found.problem.empty() && modes > 1) {
    found.problem = "--plan, --verify and --repair exclude each other";
  }
  if (found.problem.empty() && json && !reads) found.problem = "--json needs --plan or --verify";
  if (found.problem.empty() && progress && reads)
    found.problem = "--progress-fd is for a run; a plan or a check prints what it finds";
  if (!found.problem.empty()) found.kind = InformationRequest::kUsageError;
  return found;
}

void CAppCommandLineInfo::ParseParam(const std::string& token, bool isFlag, bool /*isLast*/) {
  if (isFlag) {
    lastFlag_ = token;
    if (EqualsNoCase(token, "S")) silentMode = true;
    if (EqualsNoCase(token, "D") || EqualsNoCase(token, "DROPS")) dropsMode = true;
    if (EqualsNoCase(token, "R") || EqualsNoCase(token, "RUN")) runMode = true;
    return;
  }
  // Only the token directly after /V is its value, because lastFlag_ is cleared after every plain
  // token and replaced by each new flag.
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
  // Our own flags win even when a file of that name exists at the root, so "/S" is always silent
  // mode.
  if (IsOwnFlag(name)) return true;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // A single-component "/name" is a flag only when nothing of that name exists: "/data" is a path
  // if it exists, otherwise an unknown flag.
  return !pathExists(arg);
}

}  // namespace

void CAppCommandLineInfo::ParseCommandLine(
    const std::vector<std::string>& args,
    const std::function<bool(const std::string&)>& pathExists) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    switch (ParseLongOption(arg)) {
      case LongOption::kPlan:
        planMode = true;
        continue;
      case LongOption::kJson:
        jsonOutput = true;
        continue;
      case LongOption::kProgressFd:
        // A missing or non-numeric value leaves no progress stream (-1); FindInformationRequest
        // reports that case as an error before this pass runs.
        progressFd = ProgressFdArgument(args, i).value_or(-1);
        continue;
      case LongOption::kVerify:
        verifyMode = true;
        continue;
      case LongOption::kRepair:
        repairMode = true;
        continue;
      case LongOption::kNone:
        break;
      default:  // answered before a run is parsed
        continue;
    }
    const bool isFlag = IsFlag(arg, pathExists);
    // Records the first unrecognised slash flag, such as a nonexistent "/data", so that
    // CommandMedium can treat it as a missing medium.
    if (isFlag && arg[0] == '/' && unknownSlashFlag.empty() && !IsOwnFlag(arg.substr(1))) {
      unknownSlashFlag = arg;
    }
    ParseParam(isFlag ? arg.substr(1) : arg, isFlag, i + 1 == args.size());
  }
}

CAppCommandLineInfo ParseArguments(const std::vector<std::string>& args, const FileSystem& fs) {
  CAppCommandLineInfo parsed;
  // A path counts as existing when it is either a file or a directory.
  parsed.ParseCommandLine(args, [&fs](const std::string& path) {
    return fs.FileExists(path) || fs.DirectoryExists(path);
  });
  return parsed;
}

}  // namespace tavo
