// The front end of a run without a user: nothing is shown and every question gets
// the answer a silent run gets.
#include "ui/front_end.h"

namespace tavo {
namespace {

class HeadlessView final : public DialogView {
 public:
  int RunModal(DialogController& controller) override {
    exists_ = true;
    controller.OnInitDialog();
    // Nobody can press a button here: only a posted OK starts a run.
    while (!ended_ && okPosted_) {
      okPosted_ = false;
      controller.OnOk();
    }
    exists_ = false;
    return ended_ ? code_ : kDialogCancelled;
  }
  void EndDialog(int code) override {
    if (ended_) return;
    ended_ = true;
    code_ = code;
  }
  void PostOkClick() override { okPosted_ = true; }
  void AddAboutItem(const std::string&) override {}
  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  void SetText(DialogControl, const std::string&) override {}
  void ShowControl(DialogControl, bool) override {}
  void EnableControl(DialogControl, bool) override {}
  void SetProgressRange(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void Hide() override {}
  // Never shown: the engine treats it like the hidden dialog of a silent run.
  bool IsVisible() const override { return false; }
  bool Exists() const override { return exists_; }
  void ProcessPendingEvents() override {}

 private:
  std::string caption_;
  bool exists_ = false;
  bool okPosted_ = false;
  bool ended_ = false;
  int code_ = kDialogCancelled;
};

class HeadlessUserInterface final : public UserInterface {
 public:
  int ShowMessageBox(const std::string&, const std::string&, unsigned style) override {
    switch (style & mb::kButtonMask) {
      case mb::kAbortRetryIgnore:
        return kIdAbort;
      case mb::kYesNo:
        return kIdNo;
      case mb::kOk:
        return kIdOk;
      default:
        return kIdCancel;
    }
  }
  std::optional<std::string> ChooseDirectory(const std::string&, const std::string&,
                                             const std::string&) override {
    return std::nullopt;
  }
  bool PromptRestart() override { return false; }
  void ShowAbout(const std::string&, const std::vector<std::string>&) override {}
};

class HeadlessFrontEnd final : public FrontEnd {
 public:
  DialogView& View() override { return view_; }
  UserInterface& Ui() override { return ui_; }

 private:
  HeadlessView view_;
  HeadlessUserInterface ui_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace tavo
