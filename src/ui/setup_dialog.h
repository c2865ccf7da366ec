#pragma once
// CSetupDlg: the program's main window as logic. It asks whether to start, runs
// the installation inside its OK handler, shows the progress the engine reports
// through the dialog protocol, and completes the run's result.
#include <memory>
#include <string>

#include "common/status_window.h"
#include "ui/dialog_view.h"

namespace tavo {

class CInstallHelper;
class FrontEnd;
class SetupHost;

class CSetupDlg final : public DialogController, public StatusWindow {
 public:
  CSetupDlg(SetupHost& host, FrontEnd& frontEnd);
  ~CSetupDlg() override;
  CSetupDlg(const CSetupDlg&) = delete;
  CSetupDlg& operator=(const CSetupDlg&) = delete;

  // Shows the dialog until it closes; answers how it closed.
  int DoModal();

  // DialogController.
  void OnInitDialog() override;
  void OnOk() override;
  void OnCancel() override;
  void OnAbout() override;
  RunDetails Details() const override { return details_; }
  ByteProgress Bytes() const override { return bytes_; }

  // StatusWindow: the engine's three messages.
  bool Exists() const override;
  bool Visible() const override;
  std::string Caption() const override;
  void Progress(int phase, ProgressInfo& info) override;
  bool Pump() override;
  void Execute(const std::string* text) override;

  bool cancelRequested = false;
  bool running = false;

 private:
  void DescribeMedium();
  bool PassesStartupChecks();
  // Steps after the driver returned: completes the result and the dialog's texts.
  void FinishRun(CInstallHelper& run, int ret);

  SetupHost& host_;
  FrontEnd& frontEnd_;
  DialogView& view_;
  RunDetails details_;
  ByteProgress bytes_;
};

}  // namespace tavo
