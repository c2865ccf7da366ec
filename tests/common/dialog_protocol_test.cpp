/*
 * Tests the dialog object reached through CInstallHelper::Dialog: pumping a shown dialog, showing
 * command text that is then pumped, and turning a cancel into an abort request. Each test drives
 * the test platform's window. Its cancelAtPump, exists and visible fields decide what a pump
 * answers, and its pumps and executed fields record what the dialog did.
 */
#include <gtest/gtest.h>

#include "engine/install_helper.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

class DialogProtocolTest : public ::testing::Test {
 protected:
  // The window is attached before any test runs. Without it every pump is skipped, as the last
  // test shows.
  DialogProtocolTest() { helper.Dialog().SetWindow(&t.window); }

  test::TestPlatform t;
  CInstallHelper helper{t.platform, t.ui};
};

TEST_F(DialogProtocolTest, PumpReachesAShownDialogAndTakesItsCancel) {
  // The cancel comes on the second pump, so the first pump leaves no abort and the second sets it.
  t.window.cancelAtPump = 2;
  helper.Dialog().PumpDialog();
  EXPECT_FALSE(helper.Dialog().AbortRequested());
  helper.Dialog().PumpDialog();
  EXPECT_EQ(t.window.pumps, 2);
  EXPECT_TRUE(helper.Dialog().AbortRequested());
}

TEST_F(DialogProtocolTest, CancelAnsweredAfterAnExecuteTextRequestsTheAbort) {
  // ShowExecuteText pumps once after showing the text, so a cancel on the very first pump already
  // requests the abort.
  t.window.cancelAtPump = 1;
  const std::string text = "SHELL";
  helper.Dialog().ShowExecuteText(&text);
  EXPECT_TRUE(helper.Dialog().AbortRequested());
}

TEST_F(DialogProtocolTest, ExecuteTextIsShownThenTheDialogPumped) {
  const std::string text = "SHELL del x";
  helper.Dialog().ShowExecuteText(&text);
  // A null text is recorded as nullopt and still causes a pump.
  helper.Dialog().ShowExecuteText(nullptr);
  ASSERT_EQ(t.window.executed.size(), 2u);
  EXPECT_EQ(t.window.executed[0], text);
  EXPECT_EQ(t.window.executed[1], std::nullopt);
  EXPECT_EQ(t.window.pumps, 2);
}

TEST_F(DialogProtocolTest, SilentHiddenOrMissingDialogIsNeverAsked) {
  struct Case {
    bool silent, exists, visible, window;
  };
  const std::string text = "x";
  // The first case turns silent mode on. Each of the other three breaks one condition: the window
  // does not exist, is hidden, or is not attached. Any one of them must skip both the pump and the
  // text.
  for (const Case& c : {Case{true, true, true, true}, Case{false, false, true, true},
                        Case{false, true, false, true}, Case{false, true, true, false}}) {
    helper.Dialog().SetSilent(c.silent);
    t.window.exists = c.exists;
    t.window.visible = c.visible;
    helper.Dialog().SetWindow(c.window ? &t.window : nullptr);
    helper.Dialog().PumpDialog();
    helper.Dialog().ShowExecuteText(&text);
  }
  EXPECT_EQ(t.window.pumps, 0);
  EXPECT_TRUE(t.window.executed.empty());
}

}  // namespace
}  // namespace tavo
