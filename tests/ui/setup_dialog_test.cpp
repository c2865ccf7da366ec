/*
 * Tests CSetupDlg against a fake front end whose view replays scripted clicks, runs an onEvents
 * hook each event round and records captions, texts, visibility, progress and status lines.
 * Message boxes and about boxes are recorded in install.t.ui, and boxAnswers scripts the replies
 * to them. The fixture prepares a medium with one cabinet of three one-byte files and a control
 * file with version 35 and a title. Each test then checks the dialog's return value,
 * app.resultText, the log lines and which files were extracted.
 */
#include "ui/setup_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/setup_app.h"
#include "common/message_catalogue.h"
#include "support/fake_view.h"
#include "support/medium.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

using Click = test::FakeDialogView::Click;

using test::FakeFrontEnd;

// Each test may change the control file or the registry before calling Show, because the fixture
// only prepares the medium and does not run the dialog.
class SetupDialogTest : public test::MediumFixture {
 protected:
  SetupDialogTest() {
    install.SetConfiguration("A-1-35-4096-3");
    install.SetString(test::kSetupKey, "InstallType", "1", RegView::k32);
    app.sourceDir = medium;
    MakeCabinet("KDS.A.DE.CAB", {{"data/a.txt", "a"}, {"data/b.txt", "b"}, {"data/c.txt", "c"}});
    WriteControl(R"(<root><init version="35" title="Data update"/></root>)");
  }
  // A new dialog is built on each call, so it reads whatever state the test set up beforehand. The
  // call returns DoModal's result.
  int Show() {
    CSetupDlg dialog(app, frontEnd);
    return dialog.DoModal();
  }
  std::string Text(DialogControl control) { return frontEnd.view.texts[control]; }
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The view reference is bound to frontEnd.view, so it must stay declared after frontEnd, which
  // is constructed first.
  CSetupApp app{install.platform};
  FakeFrontEnd frontEnd{install.t.ui};
  test::FakeDialogView& view = frontEnd.view;
};

// With only Cancel scripted, the dialog closes without a run: the result stays empty and
// data/a.txt is never extracted.
TEST_F(SetupDialogTest, OpeningSetsTheTextsAndTheCaption) {
  view.clicks = {Click::kCancel};
  EXPECT_EQ(Show(), kDialogCancelled);
  EXPECT_EQ(view.caption, "Data update");
  EXPECT_EQ(view.details.medium, medium);
  EXPECT_EQ(view.details.productDir, install.productDir());
  EXPECT_EQ(view.details.dataVersion, "35");
  EXPECT_EQ(view.aboutItems, std::vector<std::string>{LoadAppString(101)});
  EXPECT_EQ(Text(DialogControl::kOkButton), LoadAppString(111));
  EXPECT_EQ(Text(DialogControl::kCancelButton), LoadAppString(112));
  EXPECT_EQ(Text(DialogControl::kStatusCaption), LoadAppString(133));
  EXPECT_EQ(Text(DialogControl::kQuestionText), LoadAppString(113));
  EXPECT_EQ(app.resultText, "");  // closed before a run
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
}

// An empty title attribute falls back to catalogue string 114.
TEST_F(SetupDialogTest, WithoutATitleTheCaptionIsTheCatalogues) {
  WriteControl(R"(<root><init version="35" title=""/></root>)");
  Show();
  EXPECT_EQ(view.caption, LoadAppString(114));
}

// Deleting the Configuration value makes the run fail with code 5. The question text shows the
// result without its ": reboot=false" tail.
TEST_F(SetupDialogTest, AMissingConfigurationGivesTheDefaultCaptionAndAnErrorResult) {
  install.t.registry->OpenKey(test::kSetupKey, reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("Configuration");
  app.silentMode = true;
  Show();
  EXPECT_EQ(view.caption, LoadAppString(114));
  EXPECT_EQ(app.resultText,
            "5;error[Error: Failed to open Registry Key 'Setup\\Configuration']: reboot=false");
  EXPECT_TRUE(Logged("CSetupDlg:: not SETUP_OK(-1)"));
  // The window never calls a failed run complete.
  EXPECT_EQ(Text(DialogControl::kQuestionText),
            "5;error[Error: Failed to open Registry Key 'Setup\\Configuration']");
}

// In silent mode the view is hidden, all three files are extracted and no message box appears.
TEST_F(SetupDialogTest, ASilentStartRunsHiddenAndCloses) {
  app.silentMode = true;
  EXPECT_EQ(Show(), kDialogOk);
  EXPECT_TRUE(view.hidden);
  EXPECT_EQ(app.resultText, "0;ok: reboot=false");
  EXPECT_EQ(ProductFile("data/c.txt"), "c");
  EXPECT_TRUE(install.t.ui.boxes.empty());
  EXPECT_TRUE(Logged("CSetupDlg:: OK"));
}

// The progress maximum and the byte total are both 3, one for each of the files "a", "b" and "c".
TEST_F(SetupDialogTest, RunModeNeverShowsOk) {
  app.runMode = true;
  EXPECT_EQ(Show(), kDialogOk);
  EXPECT_FALSE(view.shown[DialogControl::kOkButton]);
  EXPECT_FALSE(view.hidden);
  EXPECT_EQ(app.resultText, "0;ok: reboot=false");
  EXPECT_EQ(view.progressMaximum, 3);
  EXPECT_EQ(view.positions.back(), 3);
  EXPECT_EQ(view.bytes.done, 3);
  EXPECT_EQ(view.bytes.total, 3);
}

// After the run the Cancel button is relabelled with string 107 and serves as Exit, so DoModal
// reports kDialogCancelled even though the result is ok. The About click gives exactly one about
// box.
TEST_F(SetupDialogTest, AnInteractiveRunStaysOpenUntilExit) {
  view.clicks = {Click::kOk, Click::kAbout};
  EXPECT_EQ(Show(), kDialogCancelled);  // "Exit" is the Cancel button
  EXPECT_EQ(app.resultText, "0;ok: reboot=false");
  EXPECT_EQ(Text(DialogControl::kQuestionText), LoadAppString(103));
  EXPECT_EQ(Text(DialogControl::kCancelButton), LoadAppString(107));
  EXPECT_FALSE(view.enabled[DialogControl::kOkButton]);
  EXPECT_EQ(Text(DialogControl::kStatusLine), "");
  ASSERT_EQ(install.t.ui.abouts.size(), 1u);
  EXPECT_EQ(install.t.ui.abouts[0],
            (std::vector<std::string>{"Setup- Info", "Version 3.52",
                                      "Data setup of the Tavo workshop-information server"}));
  EXPECT_NE(std::find(view.statusLines.begin(), view.statusLines.end(),
                      install.productDir() + "data/b.txt"),
            view.statusLines.end());
}

// The hook asks to cancel on the second event round. The scripted No answer lets the run finish,
// and the question box takes its caption from the control file's title.
TEST_F(SetupDialogTest, CancelDuringTheRunAskedAndDeclinedChangesNothing) {
  view.clicks = {Click::kOk};
  install.t.ui.boxAnswers = {kIdNo};
  view.onEvents = [this](DialogController& dialog) {
    if (view.eventRounds == 2) dialog.OnCancel();
  };
  Show();
  EXPECT_EQ(app.resultText, "0;ok: reboot=false");
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, LoadAppString(104));
  EXPECT_EQ(install.t.ui.boxes[0].caption, "Data update");
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kYesNo | mb::kIconQuestion);
}

// Cancelling while the first status line shows and answering Yes aborts with code 3. By then
// data/a.txt is already extracted but data/c.txt is not, and DoModal still returns kDialogOk.
TEST_F(SetupDialogTest, CancelConfirmedDuringTheExtractionAborts) {
  view.clicks = {Click::kOk};
  install.t.ui.boxAnswers = {kIdYes};
  view.onEvents = [this](DialogController& dialog) {
    if (view.statusLines.size() == 1) dialog.OnCancel();  // while the first file shows
  };
  EXPECT_EQ(Show(), kDialogOk);
  EXPECT_EQ(app.resultText, "3;abort: reboot=false");
  EXPECT_EQ(Text(DialogControl::kQuestionText), LoadAppString(102));
  EXPECT_TRUE(Logged("CSetupDlg:: not SETUP_OK(-3)"));
  EXPECT_TRUE(Logged("CSetupDlg:: ABORT"));
  EXPECT_EQ(ProductFile("data/a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/c.txt"));
}

// Execute shows a tab, "execute : " and the command text; a null pointer clears the status line.
TEST_F(SetupDialogTest, CommandTextsShowInTheStatusLine) {
  CSetupDlg dialog(app, frontEnd);
  const std::string shell = "SHELL";
  dialog.Execute(&shell);
  EXPECT_EQ(Text(DialogControl::kStatusLine), "\texecute : SHELL");
  dialog.Execute(nullptr);
  EXPECT_EQ(Text(DialogControl::kStatusLine), "");
}

// With the registry reopened read-only, the start-up check shows box 116 and closes the dialog
// cancelled, before any run or extraction.
TEST_F(SetupDialogTest, AFailedStartUpCheckClosesBeforeARun) {
  install.t.registry->ReopenReadOnly();
  app.silentMode = true;
  EXPECT_EQ(Show(), kDialogCancelled);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, LoadAppString(116));
  EXPECT_EQ(app.resultText, "");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "data/a.txt"));
}

}  // namespace
}  // namespace tavo
