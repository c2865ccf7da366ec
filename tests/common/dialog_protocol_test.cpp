#include <gtest/gtest.h>

#include "engine/install_helper.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

class DialogProtocolTest : public ::testing::Test {
 protected:
  DialogProtocolTest() { helper.statusWindow = &t.window; }

  test::TestPlatform t;
  CInstallHelper helper{t.platform, t.ui};
};

TEST_F(DialogProtocolTest, PumpReachesAShownDialogAndTakesItsCancel) {
  t.window.cancelAtPump = 2;
  helper.PumpDialog();
  EXPECT_FALSE(helper.abortRequested);
  helper.PumpDialog();
  EXPECT_EQ(t.window.pumps, 2);
  EXPECT_TRUE(helper.abortRequested);
}

TEST_F(DialogProtocolTest, CancelAnsweredAfterAnExecuteTextRequestsTheAbort) {
  t.window.cancelAtPump = 1;
  const std::string text = "SHELL";
  helper.ShowExecuteText(&text);
  EXPECT_TRUE(helper.abortRequested);
}

TEST_F(DialogProtocolTest, ExecuteTextIsShownThenTheDialogPumped) {
  const std::string text = "SHELL del x";
  helper.ShowExecuteText(&text);
  helper.ShowExecuteText(nullptr);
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
  for (const Case& c : {Case{true, true, true, true}, Case{false, false, true, true},
                        Case{false, true, false, true}, Case{false, true, true, false}}) {
    helper.silent = c.silent;
    t.window.exists = c.exists;
    t.window.visible = c.visible;
    helper.statusWindow = c.window ? &t.window : nullptr;
    helper.PumpDialog();
    helper.ShowExecuteText(&text);
  }
  EXPECT_EQ(t.window.pumps, 0);
  EXPECT_TRUE(t.window.executed.empty());
}

}  // namespace
}  // namespace tavo
