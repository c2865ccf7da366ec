/*
 * Runs the setup dialog's logic against an abstract DialogView. OnInitDialog loads the texts,
 * describes the medium and runs the startup checks, then posts OK in silent or run mode. OnOk
 * builds a fresh install helper and passes this object to the driver as its status window, so
 * Progress, Pump and Execute are called during Install. FinishRun then turns the driver's return
 * value into the result text handed to the host. cancelRequested is the state these share:
 * OnCancel sets it, and the engine reads it through Progress and Pump.
 */
#include "ui/setup_dialog.h"

#include "common/exit_status.h"
#include "common/message_catalogue.h"
#include "common/user_interface.h"
#include "common/xml_access.h"
#include "engine/install_helper.h"
#include "platform/text.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/front_end.h"
#include "ui/setup_host.h"

namespace tavo {
namespace {

// Each log line this dialog writes is ended and flushed at once.
constexpr int kLine = LogEndLine | LogFlush;

// Ids of catalogue texts read with LoadAppString; each matches a row the message catalogue test
// checks in five languages.
enum Text {
  kAboutItem = 101,
  kCancelledByUser = 102,
  kCompleted = 103,
  kCancelQuestion = 104,
  kInstalling = 106,
  kExit = 107,
  kPreparing = 108,
  kOk = 111,
  kCancel = 112,
  kStartQuestion = 113,
  kDefaultCaption = 114,
  kNoServer = 115,
  kNoAdmin = 116,
  kStatus = 133,
};

}  // namespace

CSetupDlg::CSetupDlg(SetupHost& host, FrontEnd& frontEnd)
    : host_(host), frontEnd_(frontEnd), view_(frontEnd.View()) {}

CSetupDlg::~CSetupDlg() = default;

int CSetupDlg::DoModal() { return view_.RunModal(*this); }

void CSetupDlg::OnInitDialog() {
  const std::string about = LoadAppString(kAboutItem);
  // An empty about text adds no about item.
  if (!about.empty()) view_.AddAboutItem(about);
  view_.SetText(DialogControl::kCancelButton, LoadAppString(kCancel));
  view_.SetText(DialogControl::kOkButton, LoadAppString(kOk));
  view_.SetText(DialogControl::kStatusCaption, LoadAppString(kStatus));
  view_.SetText(DialogControl::kQuestionText, LoadAppString(kStartQuestion));
  DescribeMedium();
  // A failed check ends the dialog as cancelled before OK can be posted, so neither a silent nor a
  // run-mode start runs anything.
  if (!PassesStartupChecks()) {
    view_.EndDialog(kDialogCancelled);
    return;
  }
  if (host_.RunMode()) view_.ShowControl(DialogControl::kOkButton, false);
  // A posted OK is how a run starts without a press; the headless view calls OnOk only while an OK
  // is posted.
  if (host_.SilentMode() || host_.RunMode()) view_.PostOkClick();
}

// The caption is the control file's title; the details say what a run works on.
// An error on the way (a missing setting, say) is no reason to end the program:
// the run reports it.
void CSetupDlg::DescribeMedium() {
  // The product directory starts empty and the data version starts as the host's version text;
  // each is replaced only when the control file yields a value.
  details_ = {host_.SourceDir(), {}, host_.VersionText()};
  std::string title;
  try {
    // A helper separate from the one OnOk runs, used only to find the control file and read its
    // title and version.
    CInstallHelper helper(host_.platform(), frontEnd_.Ui());
    helper.Run().SetVersionText(host_.VersionText());
    details_.productDir = helper.Settings().GetProductDir();
    helper.Control().FindControlFile(host_.SourceDir(), false);
    title = ReadXmlValue(host_.platform().fs, "/root/init", "title",
                         helper.Control().ControlFilePath());
    const std::string version = ReadXmlValue(host_.platform().fs, "/root/init", "version",
                                             helper.Control().ControlFilePath());
    if (!version.empty()) details_.dataVersion = version;
  } catch (const std::exception&) {
    // A title that was read before a later step threw is dropped too, so any failure gives the
    // default caption.
    title.clear();
  }
  view_.SetCaption(title.empty() ? LoadAppString(kDefaultCaption) : title);
}

bool CSetupDlg::PassesStartupChecks() {
  // The server check comes first, so where both checks fail only the no-server warning is shown.
  CInstallHelper checks(host_.platform(), frontEnd_.Ui());
  if (!checks.Settings().IsServerInstalled()) {
    checks.Log().ShowMessageId(kNoServer, mb::kIconWarning);
    return false;
  }
  if (!checks.Settings().HasAdminRights()) {
    checks.Log().ShowMessageId(kNoAdmin, mb::kIconWarning);
    return false;
  }
  return true;
}

void CSetupDlg::OnOk() {
  // Reset per run, so a cancel confirmed during an earlier run does not stop this one.
  cancelRequested = false;
  running = true;
  auto run = std::make_unique<CInstallHelper>(host_.platform(), frontEnd_.Ui());
  run->Run().SetVersionText(host_.VersionText());
  run->Run().SetProgress(host_.Progress());
  run->Run().SetRepairMode(host_.RepairMode());
  if (host_.SilentMode()) view_.Hide();
  view_.SetText(DialogControl::kQuestionText, LoadAppString(kPreparing));
  view_.EnableControl(DialogControl::kOkButton, false);
  host_.platform().env.ChangeDirectory(host_.SourceDir());
  // Clears the host's result before the driver starts, so no earlier text survives a run that
  // stops early.
  host_.SetRunResult({}, false);
  // Stays -1 when Install throws, which sends FinishRun down the failure path; with no result text
  // the outcome is "8;error-unknown".
  int ret = -1;
  try {
    ret = run->Install(this, host_.SilentMode(), host_.SourceDir());
  } catch (const std::exception& error) {
    // The driver answers for its own errors; whatever still escapes is logged and
    // the run ends like any failed one.
    run->Log().WriteLog(std::string("CSetupDlg:: ") + error.what(), kLine);
  }
  FinishRun(*run, ret);
}

void CSetupDlg::FinishRun(CInstallHelper& run, int ret) {
  // Example: the driver returns 0 and sets no text, so the result is "0;ok", and with no reboot
  // needed the host gets "0;ok: reboot=false".
  std::string result = run.Run().ResultText();
  if (result.empty()) result = ret == 0 ? "0;ok" : "8;error-unknown";
  const std::string outcome = result;
  result += run.Run().RebootNeeded() ? ": reboot=true" : ": reboot=false";
  host_.SetRunResult(result, run.Run().RestartAccepted());
  running = false;
  view_.SetText(DialogControl::kStatusLine, "");
  // A failed run closes the dialog in any mode, but the texts below are still set; the headless
  // view keeps only the first EndDialog code.
  if (ret != 0) {
    run.Log().WriteLog(FormatPrintf("CSetupDlg:: not SETUP_OK(%d)", ret), kLine);
    view_.EndDialog(kDialogOk);
  }
  if (cancelRequested) {
    view_.SetText(DialogControl::kQuestionText, LoadAppString(kCancelledByUser));
    run.Log().WriteLog("CSetupDlg:: ABORT", kLine);
    view_.EndDialog(kDialogOk);
  } else {
    // Only a run that succeeded is called complete; any other shows its result.
    const bool succeeded = ExitStatusOf(outcome) == 0;
    view_.SetText(DialogControl::kQuestionText, succeeded ? LoadAppString(kCompleted) : outcome);
    run.Log().WriteLog("CSetupDlg:: OK", kLine);
  }
  view_.SetText(DialogControl::kCancelButton, LoadAppString(kExit));
  // Interactive runs stay open until the user presses Exit; silent and run-mode runs close here.
  if (host_.SilentMode() || host_.RunMode()) view_.EndDialog(kDialogOk);
}

void CSetupDlg::OnCancel() {
  // Outside a run, Cancel closes the dialog; during a run it can only set cancelRequested.
  if (!running) {
    view_.EndDialog(kDialogCancelled);
    return;
  }
  const int answer = frontEnd_.Ui().ShowMessageBox(LoadAppString(kCancelQuestion), view_.Caption(),
                                                   mb::kYesNo | mb::kIconQuestion);
  // Any answer other than Yes lets the run go on; the headless interface answers No to every
  // yes/no box.
  if (answer == kIdYes) cancelRequested = true;
}

void CSetupDlg::OnAbout() { CAboutDlg::DoModal(frontEnd_.Ui()); }

bool CSetupDlg::Exists() const { return view_.Exists(); }

bool CSetupDlg::Visible() const { return view_.IsVisible(); }

std::string CSetupDlg::Caption() const { return view_.Caption(); }

void CSetupDlg::Progress(int phase, ProgressInfo& info) {
  // The engine sees a cancel at its next progress report.
  info.cancelled = cancelRequested;
  bytes_ = {info.bytesDone, info.bytesTotal};
  // Phase 1 sets the range to the total file count; every other phase shows the current path and
  // moves the position.
  if (phase == 1) {
    view_.SetText(DialogControl::kQuestionText, LoadAppString(kInstalling));
    view_.SetProgressRange(info.filesTotal);
    view_.SetProgressPosition(info.filesDone);
  } else {
    view_.SetText(DialogControl::kStatusLine, info.path);
    view_.SetProgressPosition(info.filesDone);
  }
  view_.ProcessPendingEvents();
}

bool CSetupDlg::Pump() {
  view_.ProcessPendingEvents();
  return cancelRequested;
}

void CSetupDlg::Execute(const std::string* text) {
  // A null text clears the status line; otherwise the command is shown after a tab and "execute :
  // ".
  view_.SetText(DialogControl::kStatusLine, text != nullptr ? "\texecute : " + *text : "");
}

}  // namespace tavo
