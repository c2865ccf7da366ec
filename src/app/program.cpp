#include "app/program.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/front_end_choice.h"
#include "app/plan_report.h"
#include "app/progress_stream.h"
#include "app/reported_front_end.h"
#include "app/setup_app.h"
#include "app/verify_report.h"
#include "common/private_temp_file.h"
#include "engine/install_helper.h"
#include "platform/descriptor_lines.h"
#include "ui/auxiliary_dialogs.h"

namespace tavo {
namespace {

constexpr int kNoUserStatus = 1;
constexpr int kUsageErrorStatus = 1;
constexpr int kInUseStatus = 5;
constexpr int kNoStoreStatus = 9;

// Another run holds the installation. This one changes nothing: neither the result
// files nor the log, which belong to the run that holds it and that its caller
// waits for. The refusal goes to standard error only.
int RefuseSecondRun(const std::string& reason) {
  std::fprintf(stderr, "tavo-datasetup: 5;error[%s]\n", reason.c_str());
  return kInUseStatus;
}

// What earlier runs on the installation left: the result this run's caller would
// otherwise read, and the private directories of killed runs. Without the lock this
// user may not change the installation (the start-up checks say so), and so touches
// none of it.
void ClearEarlierRuns(const Platform& platform, CSetupApp& app,
                      const CAppCommandLineInfo& commandLine) {
  if (!platform.lock.Held()) return;
  app.RemoveEarlierResult(commandLine);
  RemoveKilledRunDirectories(platform.fs, platform.env, platform.lock.Tag());
}

// TAVO_UI when it names a front end. Any other value is a mistake worth saying, and
// the choice is then made as without it.
std::optional<std::string> ForcedFrontEnd(const Environment& env) {
  std::optional<std::string> forced = env.Get("TAVO_UI");
  if (!forced || forced->empty()) return std::nullopt;
  if (IsFrontEndName(*forced)) return forced;
  std::fprintf(stderr,
               "tavo-datasetup: TAVO_UI=%s is none of gui, console and none; the front end is "
               "chosen as without it\n",
               forced->c_str());
  return std::nullopt;
}

bool HasDisplay(const Environment& env) {
  const auto set = [&](const char* name) {
    const std::optional<std::string> value = env.Get(name);
    return value && !value->empty();
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Says why the program cannot run, on standard error and in the setup log.
int Refuse(const Platform& platform, const std::string& reason) {
  std::fprintf(stderr, "tavo-datasetup: %s\n", reason.c_str());
  const std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
  CInstallHelper log(platform, quiet->Ui());
  log.Log().WriteLog("tavo-datasetup: " + reason, LogEndLine | LogFlush);
  return kNoUserStatus;
}

// The chosen front end; a window that cannot be had falls back to the terminal,
// or to none when the run needs no user.
std::unique_ptr<FrontEnd> OpenFrontEnd(FrontEndKind kind, const FrontEndSituation& situation,
                                       const Platform& platform, std::string* error) {
  if (kind == FrontEndKind::kGui) {
    std::unique_ptr<FrontEnd> gui = LoadGuiFrontEnd(platform.fs, error, &platform.stop);
    if (gui) return gui;
    // Without another front end the caller's refusal names the error; said here
    // too, it would be said twice.
    if (situation.forced || (!situation.terminal && !situation.run)) return nullptr;
    std::fprintf(stderr, "tavo-datasetup: %s\n", error->c_str());
    kind = situation.terminal ? FrontEndKind::kConsole : FrontEndKind::kHeadless;
  }
  if (kind == FrontEndKind::kConsole) return MakeConsoleFrontEnd(platform.fs, 0, 1, &platform.stop);
  return MakeHeadlessFrontEnd();
}

// A progress descriptor that is not open is a mistake of the caller's, found
// before anything is looked at.
std::optional<int> RefuseClosedProgressFd(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (ParseLongOption(args[i]) != LongOption::kProgressFd) continue;
    const std::optional<int> fd = ProgressFdArgument(args, i);
    if (!fd || DescriptorLines::IsOpen(*fd)) continue;
    std::fprintf(stderr, "tavo-datasetup: --progress-fd %d: file descriptor %d is not open\n%s",
                 *fd, *fd, UsageText().c_str());
    return kUsageErrorStatus;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnswerInformationFlags(const std::vector<std::string>& args) {
  const InformationRequest request = FindInformationRequest(args);
  switch (request.kind) {
    case InformationRequest::kUsage:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case InformationRequest::kVersion:
      std::printf("tavo-datasetup %d.%d\n", kProgramVersionMajor, kProgramVersionMinor);
      return 0;
    case InformationRequest::kUsageError:
      std::fprintf(stderr, "tavo-datasetup: %s\n%s", request.problem.c_str(), UsageText().c_str());
      return kUsageErrorStatus;
    case InformationRequest::kNone:
      break;
  }
  return std::nullopt;
}

bool AsksOnlyToRead(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const LongOption option = ParseLongOption(arg);
    if (option == LongOption::kPlan || option == LongOption::kVerify) return true;
  }
  return false;
}

int RunDataSetupProgram(const std::vector<std::string>& args, bool terminal) {
  if (const std::optional<int> answered = AnswerInformationFlags(args)) return *answered;
  if (const std::optional<int> refused = RefuseClosedProgressFd(args)) return *refused;
  const bool plan = AsksOnlyToRead(args);
  PosixPlatform posix;
  // The lock comes first: a run that waits for the store, or gives up on it, does
  // so holding the installation, and removes its earlier result under the lock.
  if (!plan && posix.StoreExists()) {
    if (const std::optional<std::string> busy = posix.Lock().Acquire())
      return RefuseSecondRun(*busy);
  }
  std::string error;
  if (!posix.OpenStore(plan ? StoreOpening::kSnapshot : StoreOpening::kExisting, &error)) {
    // Without the settings store this is no product server.
    if (!plan)
      RemoveEarlierSilentResult(posix.Files(), posix.System(), ParseArguments(args, posix.Files()));
    std::fprintf(stderr, "tavo-datasetup: %s\n", error.c_str());
    // A check that verified nothing says so with its own status.
    return plan && !ParseArguments(args, posix.Files()).planMode ? kCheckImpossible
                                                                 : kNoStoreStatus;
  }
  return RunDataSetup(args, posix.Get(), terminal);
}

int RunDataSetup(const std::vector<std::string>& args, const Platform& platform, bool terminal) {
  // The front end is known before the first check, so that a silent start never
  // shows anything, not even a refusal.
  const CAppCommandLineInfo raw = ParseArguments(args, platform.fs);
  // A plan asks nobody anything and needs no front end.
  if (raw.planMode) return RunPlanCommand(raw, platform);
  if (raw.verifyMode) return RunVerifyCommand(raw, platform);
  if (const std::optional<std::string> busy = platform.lock.Acquire())
    return RefuseSecondRun(*busy);
  platform.stop.Catch();
  std::unique_ptr<ProgressStream> progress;
  if (raw.progressFd >= 0)
    progress = std::make_unique<ProgressStream>(raw.progressFd, platform.clock);
  CSetupApp app(platform);
  app.progress = progress.get();
  ClearEarlierRuns(platform, app, raw);
  FrontEndSituation situation;
  situation.silent = raw.silentMode;
  situation.run = raw.runMode;
  situation.forced = ForcedFrontEnd(platform.env);
  situation.display = HasDisplay(platform.env);
  situation.terminal = terminal;

  const std::optional<FrontEndKind> kind = ChooseFrontEnd(situation);
  if (!kind) {
    return Refuse(platform,
                  "no display and no terminal to ask the user; start with /S or /R to run "
                  "without one");
  }
  std::string error;
  std::unique_ptr<FrontEnd> frontEnd = OpenFrontEnd(*kind, situation, platform, &error);
  if (!frontEnd) return Refuse(platform, "no window can be shown: " + error);
  if (progress) frontEnd = ReportQuestions(std::move(frontEnd), *progress);

  app.InitInstance(args, *frontEnd);
  return app.ExitInstance();
}

}  // namespace tavo
