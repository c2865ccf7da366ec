/*
 * Tests RunProcess and RunBatchCommand, which start a child program and wait for its exit code.
 * While a visible dialog is attached they pump it, so a cancel can end the child. The fixture
 * points TEMP at a private directory, so TempEntries can check batch runs for leftovers. ChildGate
 * holds a child shell until the test releases it, which lets timeouts and pumping be checked
 * without fixed sleeps. The expected answers are 2 for a missing program, 0 for a zero timeout and
 * 259 for a child still running. A cancel answers -1 or 259, and a missing temporary directory
 * answers -1.
 */
#include "common/external_processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_processes.h"
#include "support/scoped_env.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

using ::testing::AnyOf;

class ExternalProcessesTest : public ::testing::Test {
 protected:
  // Every batch file is created under temp_, so TempEntries sees anything a run leaves behind.
  ExternalProcessesTest() { env_.Set("TEMP", temp_.path()); }

  int32_t Run(const std::string& commandLine, int64_t timeoutMs = kWaitForever,
              const ProcessOptions& options = {}) {
    return RunProcess(t.platform, &t.window, commandLine, kShowHidden, timeoutMs, options);
  }
  int32_t RunBatch(const std::string& text) {
    return RunBatchCommand(t.platform, &t.window, text, kShowHidden, kWaitForever);
  }
  // What %TEMP% holds; the batch runs must leave it as they found it.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const DirEntry& entry : t.fs.FindFiles(temp_.path(), "*")) names.push_back(entry.name);
    return names;
  }

  test::TestPlatform t;
  test::TempDir temp_;
  test::ScopedEnv env_;
};

TEST_F(ExternalProcessesTest, MissingProgramAnswersTheSystemCode2) {
  EXPECT_EQ(Run("tavo-no-such-program /x"), 2);
  // The start fails before any wait begins, so the dialog is never pumped.
  EXPECT_EQ(t.window.pumps, 0);
}

TEST_F(ExternalProcessesTest, VisibleDialogIsPumpedWhileTheProgramRuns) {
  // The program ends only once the dialog has been pumped twice.
  const test::ChildGate gate(temp_);
  // onPump runs on every pump. Releasing the gate at the second pump makes the child end only
  // after two pumps, which proves the wait keeps pumping.
  t.window.onPump = [&] {
    if (t.window.pumps == 2) {
      EXPECT_TRUE(gate.Release());
    }
  };
  // Exit code 6 comes from the shell once Hold's command returns.
  EXPECT_EQ(Run("sh -c " + QuoteArgument(gate.Hold() + "; exit 6")), 6);
  EXPECT_GE(t.window.pumps, 2);
}

TEST_F(ExternalProcessesTest, WithoutAVisibleDialogTheWaitIsPlain) {
  struct Case {
    bool exists;
    bool visible;
    bool window;
  };
  // Each case removes one condition for pumping: the window is hidden, does not exist, or is not
  // attached.
  for (const Case& c :
       {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
    t.window.exists = c.exists;
    t.window.visible = c.visible;
    t.window.cancelAtPump = 1;  // would end the program at once if it were asked
    EXPECT_EQ(RunProcess(t.platform, c.window ? &t.window : nullptr, "sh -c 'sleep 0.3; exit 4'",
                         kShowHidden, kWaitForever),
              4);
    EXPECT_EQ(t.window.pumps, 0);
  }
}

TEST_F(ExternalProcessesTest, TimeoutZeroAnswersZeroWithoutWaiting) {
  const test::ChildGate gate(temp_);
  // A zero timeout answers 0 at once while the child still runs. The gate is then released so the
  // child ends before the test does.
  EXPECT_EQ(Run("sh -c " + QuoteArgument(gate.Hold() + "; exit 3"), 0), 0);
  EXPECT_EQ(t.window.pumps, 0);
  EXPECT_NE(test::ChildrenOfThisThread(), "");  // still running
  EXPECT_TRUE(gate.Release());
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

TEST_F(ExternalProcessesTest, ProgramStillRunningAfterTheTimeoutAnswers259) {
  const test::ChildGate gate(temp_);
  // With 50 ms the wait gives up and answers 259 for the still-running child, and no pump happens
  // in that time.
  EXPECT_EQ(Run("sh -c " + QuoteArgument(gate.Hold() + "; exit 3"), 50), 259);
  EXPECT_EQ(t.window.pumps, 0);
  EXPECT_TRUE(gate.Release());
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

TEST_F(ExternalProcessesTest, CancelTerminatesTheProgram) {
  t.window.cancelAtPump = 2;  // after one second of waiting
  // Both -1 and 259 are accepted as the answer after a cancel.
  EXPECT_THAT(Run("sleep 30"), AnyOf(-1, 259));
  EXPECT_EQ(t.window.pumps, 2);
  // Killed, not left to sleep out its 30 seconds.
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

TEST_F(ExternalProcessesTest, EnvironmentEntriesReachTheProgram) {
  ProcessOptions options;
  // The extra entry is added to the child's environment, and the exit code 9 proves it arrived.
  options.extraEnvironment = {{"TAVO_EXIT", "9"}};
  EXPECT_EQ(Run("sh -c 'exit $TAVO_EXIT'", kWaitForever, options), 9);
}

TEST_F(ExternalProcessesTest, BatchCommandAnswersItsExitCodeAndLeavesNothing) {
  EXPECT_EQ(RunBatch("exit 3"), 3);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(ExternalProcessesTest, BatchFileIsPrivateAndNamedAsBefore) {
  // The script checks its own path: file name '~setup~tmp.bat', mode 600, a parent directory with
  // mode 700, and a grandparent equal to TEMP. Each failed check exits with its own code from 11
  // to 14, so a failing expectation names the broken rule.
  const std::string script =
      "test \"$(basename \"$0\")\" = '~setup~tmp.bat' || exit 11\n"
      "test \"$(stat -c %a \"$0\")\" = 600 || exit 12\n"
      "test \"$(stat -c %a \"$(dirname \"$0\")\")\" = 700 || exit 13\n"
      "test \"$(dirname \"$(dirname \"$0\")\")\" = \"$TEMP\" || exit 14\n";
  EXPECT_EQ(RunBatch(script), 0);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(ExternalProcessesTest, BatchRunsEveryLineWithTheShell) {
  const std::string out = temp_.Sub("out.txt");
  // Each line is run by the shell, so the quotes keep the two spaces in 'a  b' and >> appends the
  // second line.
  EXPECT_EQ(RunBatch("echo 'a  b' > " + out + "\necho \"c\" >> " + out + "\nexit 0\n"), 0);
  EXPECT_EQ(test::TempDir::Read(out), "a  b\nc\n");
  // out.txt is removed so the emptiness check counts only what the batch run left.
  t.fs.RemoveFile(out);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(ExternalProcessesTest, EmptyBatchCommandRunsNothing) {
  // An empty text answers 0 without starting anything, so nothing is pumped.
  EXPECT_EQ(RunBatch(""), 0);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(t.window.pumps, 0);
}

TEST_F(ExternalProcessesTest, BatchCommandWithoutTempDirectoryAnswersMinusOne) {
  // With TEMP on a missing directory the batch file cannot be written. The run answers -1, and the
  // absent marker proves the command never ran.
  env_.Set("TEMP", temp_.Sub("missing"));
  const std::string marker = temp_.Sub("ran");
  EXPECT_EQ(RunBatch("touch " + marker), -1);
  EXPECT_FALSE(t.fs.FileExists(marker));
}

TEST_F(ExternalProcessesTest, CancelledBatchCommandLeavesNothing) {
  t.window.cancelAtPump = 1;
  // exec makes sleep replace the shell, so ending the child ends the sleep. The batch file and its
  // directory must still be removed.
  EXPECT_THAT(RunBatch("exec sleep 30"), AnyOf(-1, 259));
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavo
