// A run ended by a signal: SIGTERM, SIGHUP and SIGINT end it like a cancel, with its
// stage command and what that started; SIGKILL leaves no earlier success behind, and
// the next run clears the private directories the killed run left.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "platform/process_runner.h"
#include "support/demo_installation.h"
#include "support/held_run.h"
#include "support/numbered_medium.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;

class StopSignalsTest : public ::testing::Test {
 protected:
  StopSignalsTest() {
    std::filesystem::create_directories(dir_.Sub("tmp"));
    dir_.Write("held/control.xml", hold_.ControlXml());
    test::WriteNumberedFilesMedium(dir_, "held", 3);
    // What a successful earlier run left for its caller.
    dir_.Write("held/_dropserrortext.txt", "ok: reboot=false");
    dir_.Write("held/_dropserrorlevel.txt", "0");
  }

  std::future<ProgramResult> StartHeldRun() {
    return std::async(std::launch::async, [this] {
      return test::RunProgram(
          demo_.Environment() +
              " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= TMPDIR=" + QuoteArgument(dir_.Sub("tmp")),
          "tavo-datasetup", {"/S", "/D", dir_.Sub("held")}, dir_.Sub("err.txt"));
    });
  }
  std::string Result(const std::string& name) const {
    return TempDir::Read(dir_.Sub("held/" + name));
  }
  bool TempIsEmpty() const { return std::filesystem::is_empty(dir_.Sub("tmp")); }

  TempDir dir_;
  DemoInstallation demo_{dir_};
  test::RunHold hold_{dir_};
};

TEST_F(StopSignalsTest, ACatchableSignalEndsTheRunLikeACancel) {
  ASSERT_TRUE(demo_.created());
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    std::future<ProgramResult> run = StartHeldRun();
    const std::optional<test::HeldPids> held = hold_.WaitUntilHeld();
    ASSERT_TRUE(held.has_value());
    const int command = test::PidFd(held->command);
    const int child = test::PidFd(held->child);
    ASSERT_EQ(kill(held->run, signal), 0);
    const ProgramResult result = run.get();
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(Result("_dropserrortext.txt"), "abort: reboot=false");
    EXPECT_EQ(Result("_dropserrorlevel.txt"), "3");
    // The stage command and what it started went with the run.
    EXPECT_TRUE(test::EndsSoon(command));
    EXPECT_TRUE(test::EndsSoon(child));
    close(command);
    close(child);
    EXPECT_TRUE(TempIsEmpty()) << "the command's batch file was left";
    // The log's last line is its end marker.
    const std::string log = demo_.Log();
    const size_t end = log.rfind("~~~~ END ~~~~@");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(log.find('\n', end), log.size() - 1) << log.substr(end);
  }
}

TEST_F(StopSignalsTest, AKilledRunLeavesNoEarlierSuccessAndTheNextRunClearsItsPrivateFiles) {
  ASSERT_TRUE(demo_.created());
  // Another installation's run, going on beside ours, keeps its own.
  const std::string foreign = dir_.Sub("tmp/tavo-setup-0123456789abcdef-AbCdEf");
  std::filesystem::create_directories(foreign);
  dir_.Write("tmp/tavo-setup-0123456789abcdef-AbCdEf/~setup~tmp.bat", "true");

  std::future<ProgramResult> run = StartHeldRun();
  const std::optional<test::HeldPids> held = hold_.WaitUntilHeld();
  ASSERT_TRUE(held.has_value());
  ASSERT_EQ(kill(held->run, SIGKILL), 0);
  run.get();
  // Nothing can end the command of a run killed so; the test does.
  kill(-held->command, SIGKILL);
  EXPECT_EQ(Result("_dropserrortext.txt"), "");
  EXPECT_EQ(Result("_dropserrorlevel.txt"), "");
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Sub("tmp"))) {
    left += entry.path().filename().string().rfind("tavo-setup-", 0) == 0 ? 1 : 0;
  }
  ASSERT_EQ(left, 2u) << "the killed run's batch directory is the case this test is about";

  const ProgramResult next = test::RunProgram(
      demo_.Environment() +
          " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= TMPDIR=" + QuoteArgument(dir_.Sub("tmp")),
      "tavo-datasetup", {"/S", "/D", demo_.Disc1()}, dir_.Sub("next.txt"));
  EXPECT_EQ(next.status, 0) << next.err;
  std::vector<std::string> remaining;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Sub("tmp"))) {
    remaining.push_back(entry.path().string());
  }
  EXPECT_EQ(remaining, std::vector<std::string>{foreign});
}

}  // namespace
}  // namespace tavo
