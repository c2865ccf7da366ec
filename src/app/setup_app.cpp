/*
 * Runs the setup program from its start-up checks to its result. InitInstance sets the locale,
 * refuses a machine without the server or without admin rights, applies the command line, and
 * makes the medium absolute and refuses it when it is no medium. It then reads the application
 * name from control.xml, shows the setup dialog, and records the exit status and result files
 * before any restart. Each early exit sets resultText and calls WriteResultFiles itself, so every
 * path that ends with a result reports it. The file also resolves medium paths and holds the usage
 * text.
 */
#include "app/setup_app.h"

#include <cstdio>

#include "app/command_line.h"
#include "common/message_catalogue.h"
#include "common/user_interface.h"
#include "common/xml_access.h"
#include "engine/data_medium.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/front_end.h"
#include "ui/setup_dialog.h"

namespace tavo {
namespace {

// Used when control.xml names no application.
constexpr const char* kDefaultAppName = "Tavo";
// Message ids passed to ShowMessageId by the start-up checks.
constexpr int kNoServerText = 115;
constexpr int kNoAdminText = 116;

}  // namespace

CSetupApp::CSetupApp(const Platform& platform)
    : sourceDir(DirectoryOf(platform.system.ProgramPath())), platform_(platform) {}

bool CSetupApp::InitInstance(const std::vector<std::string>& args, FrontEnd& frontEnd) {
  // The locale is set before the start-up checks, which may already show a catalogue message.
  threadLocale = platform_.system.UserLcid();
  SetAppStringLocale(threadLocale);
  sourceDir = DirectoryOf(platform_.system.ProgramPath());
  if (!PassesStartupChecks(frontEnd.Ui())) {
    // resultText here is whatever the failed check set: "0;no tavowin" or "0;no admin".
    exitStatus_ = ExitStatusOf(resultText);
    return false;
  }
  ApplyCommandLine(args);
  // MakeSourceDirAbsolute empties sourceDir when the path does not exist, so the text as given is
  // kept for RefusesMedium to check instead.
  const std::string givenMedium = sourceDir;
  MakeSourceDirAbsolute();
  if (RefusesMedium(frontEnd.Ui(), givenMedium)) return false;
  appName = ReadXmlValue(platform_.fs, "/root/init", "appname", JoinPath(sourceDir, "control.xml"));
  if (appName.empty()) appName = kDefaultAppName;
  SetAppStringName(appName);

  CSetupDlg dialog(*this, frontEnd);
  dialog.DoModal();
  // resultText comes from the dialog through SetRunResult. The current directory, made absolute,
  // is where /S puts its result files.
  exitStatus_ = ExitStatusOf(resultText);
  WriteResultFiles(platform_.fs.FullPath("."));
  // Last: the machine may go down before this program ends.
  if (restartAccepted) RestartMachine();
  // Always false, because the program ends after this.
  return false;
}

void CSetupApp::RestartMachine() {
  // On success nothing is logged; on failure the system's error text goes into the log.
  if (platform_.restart.RestartNow()) return;
  WriteLogLine("ERROR in CInstallHelper::Install restart: " + LastError::Text());
}

bool CSetupApp::PassesStartupChecks(UserInterface& ui) {
  CInstallHelper checks(platform_, ui);
  // The server is checked first, so a machine lacking both is reported only as "no tavowin". Each
  // refusal writes its result before its message is shown.
  if (!checks.Settings().IsServerInstalled()) {
    resultText = "0;no tavowin";
    // ApplyCommandLine has not run yet, so dropsMode still holds its value from before
    // InitInstance (false by default).
    WriteResultFiles(platform_.fs.FullPath("."));
    checks.Log().ShowMessageId(kNoServerText, mb::kIconWarning);
    return false;
  }
  if (!checks.Settings().HasAdminRights()) {
    resultText = "0;no admin";
    WriteResultFiles(platform_.fs.FullPath("."));
    checks.Log().ShowMessageId(kNoAdminText, mb::kIconWarning);
    return false;
  }
  return true;
}

bool CSetupApp::RefusesMedium(UserInterface& ui, const std::string& givenMedium) {
  const std::string problem =
      MediumProblem(platform_.fs, sourceDir.empty() ? givenMedium : sourceDir);
  if (problem.empty()) return false;
  // A problem "x" gives "5;error[x]", whose exit status ExitStatusOf derives below.
  resultText = "5;error[" + problem + "]";
  std::fprintf(stderr, "tavo-datasetup: %s\n", resultText.c_str());
  CInstallHelper log(platform_, ui);
  log.Dialog().SetSilent(silentMode);
  log.Log().ShowMessage(problem, mb::kIconError);
  exitStatus_ = ExitStatusOf(resultText);
  // Only into a directory the caller named: never beside the program or wherever
  // the caller happens to be.
  const bool named = mediumNamed_ && platform_.fs.DirectoryExists(sourceDir);
  WriteResultFiles(named ? sourceDir : std::string());
  return true;
}

void CSetupApp::ApplyCommandLine(const std::vector<std::string>& args) {
  // With no arguments every mode keeps its default, and the medium stays the program's directory.
  if (args.empty()) return;
  const CAppCommandLineInfo info = ParseArguments(args, platform_.fs);
  silentMode = info.silentMode;
  dropsMode = info.dropsMode;
  runMode = info.runMode;
  repairMode = info.repairMode;
  // versionText stays "35" unless the command line gives one.
  if (!info.versionText.empty()) versionText = info.versionText;
  if (!info.fileName.empty()) sourceDir = info.fileName;
  // "/name" that is no flag of ours and does not exist: a medium that is missing.
  if (info.fileName.empty() && !info.unknownSlashFlag.empty()) sourceDir = info.unknownSlashFlag;
  // Set when either a medium or an unknown "/name" was given; this decides whether RefusesMedium
  // may write into sourceDir.
  mediumNamed_ = !info.fileName.empty() || !info.unknownSlashFlag.empty();
}

void CSetupApp::MakeSourceDirAbsolute() { sourceDir = AbsoluteSourceDir(platform_.fs, sourceDir); }

std::string AbsoluteSourceDir(const FileSystem& fs, const std::string& dir) {
  // Trailing separators are stripped, so "dir/" and "dir" resolve alike. An empty path, or one
  // that is neither a file nor a directory, gives empty.
  const std::string path = StripTrailingSeparators(NormalizePath(dir));
  if (path.empty() || (!fs.FileExists(path) && !fs.DirectoryExists(path))) return {};
  return fs.FullPath(path);
}

// The result is returned as one string; the caller chooses where it goes.
std::string UsageText() {
  return "usage: tavo-datasetup [/S] [/D | /DROPS] [/R | /RUN] [/V | /VERSION version] "
         "[--progress-fd N] [directory]\n"
         "       tavo-datasetup --plan [--json] [/V version] directory\n"
         "       tavo-datasetup --verify [--json] [/V version] directory\n"
         "       tavo-datasetup --repair [/S] [/D] [/R] [/V version] directory\n"
         "       tavo-datasetup --help | -h | /? | --version\n"
         "\n"
         "Brings the installed product's data up to date from a data medium.\n"
         "\n"
         "  /S          silent run: no dialog, no questions, no restart prompt\n"
         "  /D, /DROPS  write the result files: with /S _dropserrortext.txt and\n"
         "              _dropserrorlevel.txt in the medium's directory, with /R\n"
         "              errortext.txt and errorlevel.txt in the product's log directory\n"
         "  /R, /RUN    start the run at once, without waiting for OK\n"
         "  /V, /VERSION version\n"
         "              data version assumed when the control file names none (35)\n"
         "  directory   the data medium: a directory holding the cabinet list\n"
         "              (setup.xml), a control file or cabinets (default: the\n"
         "              program's directory)\n"
         "  --plan      show what a run of the medium would do and change nothing: the\n"
         "              cabinets it would extract in order (disc, files, bytes), those\n"
         "              it leaves out and why, the version chain, the space needed\n"
         "              and free; no stage command runs, nothing is asked\n"
         "  --verify    compare the installed files with the cabinets config.xml records\n"
         "              (read-only): exit 0 intact, 1 problems, 2 nothing verified\n"
         "  --repair    a run that extracts again only the cabinets with problems, and\n"
         "              runs no stage of the control file\n"
         "  --json      with --plan or --verify: the answer as JSON\n"
         "  --progress-fd N\n"
         "              write the run's progress to the open file descriptor N as JSON\n"
         "              lines: stages, cabinets, file counts, questions, the result\n"
         "Flags ignore case and may start with '-' too. A top-level directory such as\n"
         "/data is taken as the medium when it exists. Long options ignore case; an\n"
         "unknown one, --json without --plan or --verify, or two of --plan, --verify\n"
         "and --repair, print this text to standard error\n"
         "and exit with 1.\n"
         "\n"
         "Environment:\n"
         "  TAVO_UI           gui, console or none: the front end to use (default: none\n"
         "                    for /S, else the window when a display is there, else the\n"
         "                    terminal); another value is reported and ignored\n"
         "  TAVO_REGISTRY     the settings store (/var/lib/tavo/registry.db), made by\n"
         "                    tavo-reg; the setup never creates it\n"
         "  TAVO_CREDENTIALS  the credentials file (/etc/tavo/credentials.conf)\n"
         "  TAVO_DIGESTS      the digest file of the import packages\n"
         "                    (tavo-import-digests.md5 beside the program)\n"
         "  TAVO_SYSTEM_DIR   the system directory named in ODBC data sources (/usr/lib)\n"
         "  TAVO_REBOOT_COMMAND  the restart command (systemctl reboot)\n"
         "  TEMP, TMPDIR      where private temporary directories are made (/tmp)\n"
         "\n"
         "Files:\n"
         "  <product>/Log/TavoDataLog.log\n"
         "              the setup log, in UTF-16LE; read it with\n"
         "              iconv -f UTF-16LE -t UTF-8 <product>/Log/TavoDataLog.log\n"
         "  _dropserrortext.txt, _dropserrorlevel.txt\n"
         "              the result of /S /D in the medium's directory: its text\n"
         "              (\"ok: reboot=false\", \"error[...]: reboot=false\", ...) and its\n"
         "              code; with /R /D errortext.txt and errorlevel.txt in\n"
         "              <product>/Log. A run removes them first; a run that cannot\n"
         "              write them (a read-only disc) says so on standard error.\n"
         "\n"
         "Exit status:\n"
         "  0  the run succeeded (result \"0;ok\")\n"
         "  1  disk space too low, or no result (cancelled before the run, no user to ask,\n"
         "     a wrong option)\n"
         "  2  a disc prompt did not lead to the cabinet (user abort)\n"
         "  3  the run was aborted during the extraction, or ended by SIGTERM,\n"
         "     SIGHUP or SIGINT\n"
         "  4  a cabinet failed, also when its error was ignored\n"
         "  5  a stage around the cabinets failed, the medium is no data medium, or\n"
         "     another run holds the installation (then nothing is changed; the\n"
         "     reason goes to standard error)\n"
         "  8  the run failed without a result of its own\n"
         "  9  refused: no settings store, no product server, no administrator rights,\n"
         "     or a medium of another data version\n"
         "With --plan: 0 a plan was made (missing discs and too little space are part of\n"
         "it), 8 no plan could be made, 9 a run would be refused; the reason goes to\n"
         "standard error.\n";
}

}  // namespace tavo
