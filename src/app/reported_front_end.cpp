/*
 * Wraps a front end so that each question it asks is also reported to a RunProgress.
 * ReportingFrontEnd owns the wrapped front end and passes its view through unchanged, but hands
 * out its own ReportingUi. That UI forwards each call to the wrapped one and, once the answer is
 * known, reports the kind, text, cabinet and answer through Asked. ShowAbout is forwarded without
 * a report.
 */
#include "app/reported_front_end.h"

#include "common/run_progress.h"

namespace tavo {
namespace {

std::string ButtonsName(unsigned style) {
  // Only the button bits of `style` matter; any combination not listed is reported as "ok".
  switch (style & mb::kButtonMask) {
    case mb::kOkCancel:
      return "ok-cancel";
    case mb::kAbortRetryIgnore:
      return "abort-retry-ignore";
    case mb::kYesNoCancel:
      return "yes-no-cancel";
    case mb::kYesNo:
      return "yes-no";
    case mb::kRetryCancel:
      return "retry-cancel";
    default:
      return "ok";
  }
}

// Empty for an answer that is no button (a box closed without one).
std::string ButtonName(int id) {
  switch (id) {
    case kIdOk:
      return "ok";
    case kIdCancel:
      return "cancel";
    case kIdAbort:
      return "abort";
    case kIdRetry:
      return "retry";
    case kIdIgnore:
      return "ignore";
    case kIdYes:
      return "yes";
    case kIdNo:
      return "no";
    default:
      return {};
  }
}

class ReportingUi final : public UserInterface {
 public:
  ReportingUi(UserInterface& asking, RunProgress& progress)
      : asking_(asking), progress_(progress) {}

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    const int answer = asking_.ShowMessageBox(text, caption, style);
    // The report is sent after the box closes, so the answer can go with it. The cabinet is empty,
    // so the stream leaves that key out.
    progress_.Asked({ButtonsName(style), text, {}, ButtonName(answer)});
    return answer;
  }
  std::optional<std::string> ChooseDirectory(const std::string& title, const std::string& startDir,
                                             const std::string& fileName) override {
    std::optional<std::string> chosen = asking_.ChooseDirectory(title, startDir, fileName);
    // A cancelled choice is reported with an empty answer.
    progress_.Asked({"disc", title, fileName, chosen.value_or(std::string())});
    return chosen;
  }
  bool PromptRestart() override {
    const bool agreed = asking_.PromptRestart();
    progress_.Asked({"restart", {}, {}, agreed ? "yes" : "no"});
    return agreed;
  }
  void ShowAbout(const std::string& caption, const std::vector<std::string>& lines) override {
    asking_.ShowAbout(caption, lines);
  }

 private:
  UserInterface& asking_;
  RunProgress& progress_;
};

class ReportingFrontEnd final : public FrontEnd {
 public:
  ReportingFrontEnd(std::unique_ptr<FrontEnd> asking, RunProgress& progress)
      : asking_(std::move(asking)), ui_(asking_->Ui(), progress) {}
  DialogView& View() override { return asking_->View(); }
  UserInterface& Ui() override { return ui_; }

 private:
  std::unique_ptr<FrontEnd> asking_;
  ReportingUi ui_;
};

}  // namespace

std::unique_ptr<FrontEnd> ReportQuestions(std::unique_ptr<FrontEnd> asking, RunProgress& progress) {
  return std::make_unique<ReportingFrontEnd>(std::move(asking), progress);
}

}  // namespace tavo
