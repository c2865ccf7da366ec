// tavo-datasetup --progress-fd on the demo installation, read as a calling program
// reads it: a file, a pipe whose reader goes away, a descriptor that is not open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/held_run.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;
using Lines = std::vector<std::string>;

constexpr const char* kStreamBroken = "progress stream on file descriptor ";

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class ProgressStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.created()); }

  // `filter` over each line of the stream in `file`; fails on a line that is no JSON.
  Lines Events(const std::string& filter, const std::string& file) const {
    return test::Jq(dir_, filter, file, true);
  }

  TempDir dir_;
  DemoInstallation demo_{dir_};
};

TEST_F(ProgressStreamTest, TheDemoRunIsFollowedLineByLineToItsResult) {
  const std::string stream = dir_.Sub("stream.jsonl");
  const ProgramResult run =
      demo_.Setup("medium", {"/S", "/D", "--progress-fd", "3"}, "3>" + QuoteArgument(stream));
  ASSERT_EQ(run.status, 0) << run.err;

  // One object per line: jq reads every line as a JSON text of its own.
  const Lines kinds = Events("type", stream);
  EXPECT_EQ(kinds, Lines(SplitNonEmpty(TempDir::Read(stream), "\n").size(), "object"));
  EXPECT_EQ(Events("select(.event == \"stage-start\") | .stage", stream),
            (Lines{"preinstall", "preextract", "extract", "postextract", "postinstall"}));
  // Each cabinet starts and ends before the next, in the order the run extracted them.
  const Lines cabinets = test::ExtractedCabinets(demo_.Log());
  ASSERT_FALSE(cabinets.empty());
  Lines expected;
  for (const std::string& name : cabinets) {
    expected.push_back("cabinet-start " + name);
    expected.push_back("cabinet-end " + name + " 0");
  }
  EXPECT_EQ(Events("select(.event | startswith(\"cabinet\")) | "
                   "[.event, .name, (.code // empty | tostring)] | join(\" \")",
                   stream),
            expected);
  // The last cabinet's end counts every file.
  EXPECT_EQ(Events("select(.event == \"cabinet-end\") | "
                   "\"\\(.filesDone) \\(.filesTotal) \\(.bytesDone == .bytesTotal)\"",
                   stream)
                .back(),
            "9 9 true");
  // The last line is the result the caller finds in the result files.
  const Lines last = SplitNonEmpty(TempDir::Read(stream), "\n");
  const std::string resultFile = dir_.Write("last.json", last.back());
  EXPECT_EQ(
      test::Jq(dir_, "[.event, .code, .text, .exitStatus, .reboot] | map(tostring) | join(\"|\")",
               resultFile),
      Lines{"result|" + TempDir::Read(demo_.Disc1() + "/_dropserrorlevel.txt") + "|" +
            demo_.ResultText() + "|0|false"});
}

TEST_F(ProgressStreamTest, AQuestionAndItsAnswerAreFollowedWithEveryFrontEnd) {
  // Disc 2 is gone: a run without a user asks for it, and nobody answers.
  std::filesystem::rename(demo_.Medium() + "/CD2", dir_.Sub("elsewhere"));
  const std::string stream = dir_.Sub("stream.jsonl");
  const ProgramResult run =
      demo_.Setup("medium", {"/R", "/D", "--progress-fd", "3"}, "3>" + QuoteArgument(stream));
  EXPECT_EQ(run.status, 2) << run.err;
  const Lines questions = Events(
      "select(.event == \"question\") | [.kind, .cabinet, (.answer | tostring)] | join(\" \")",
      stream);
  ASSERT_FALSE(questions.empty());
  EXPECT_TRUE(questions.front().starts_with("disc ")) << questions.front();
  EXPECT_TRUE(questions.front().ends_with(" null")) << questions.front();
  EXPECT_EQ(
      Events("select(.event == \"result\") | \"\\(.code) \\(.text) \\(.exitStatus)\"", stream),
      Lines{TempDir::Read(demo_.Product() + "/Log/errorlevel.txt") + " " +
            TempDir::Read(demo_.Product() + "/Log/errortext.txt") + " 2"});
}

TEST_F(ProgressStreamTest, TheUsersAnswerOnTheTerminalIsFollowed) {
  dir_.Write(std::filesystem::relative(demo_.Disc1() + "/KDS.CAB", dir_.path()).string(),
             "MSCF damaged");
  const std::string stream = dir_.Sub("stream.jsonl");
  // Inherited by the run as the descriptor it is told.
  const int fd = open(stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  test::PseudoTerminal pty;
  const pid_t pid =
      test::StartOnTerminal({"/R", "/D", "--progress-fd", std::to_string(fd), demo_.Disc1()},
                            {"TAVO_REGISTRY=" + demo_.Store(),
                             "TAVO_CREDENTIALS=" + demo_.Root() + "/credentials.conf", "LC_ALL=C"},
                            pty.ProgramFd(), dir_.Sub("stderr.txt"));
  close(fd);
  ASSERT_TRUE(pty.WaitFor("[I]gnore")) << pty.Transcript();
  pty.Type("i\n");
  EXPECT_EQ(test::ExitStatus(pid), 4) << pty.Transcript();
  EXPECT_EQ(Events("select(.event == \"question\") | \"\\(.kind) \\(.answer)\"", stream),
            Lines{"abort-retry-ignore ignore"});
  EXPECT_EQ(Events("select(.event == \"cabinet-end\" and .code != 0) | .name", stream),
            Lines{"KDS.CAB"});
  EXPECT_EQ(Events("select(.event == \"result\") | \"\\(.code) \\(.text)\"", stream),
            Lines{TempDir::Read(demo_.Product() + "/Log/errorlevel.txt") + " " +
                  TempDir::Read(demo_.Product() + "/Log/errortext.txt")});
}

TEST_F(ProgressStreamTest, AReaderThatGoesAwayHalfwayLeavesTheRunAndItsResultAsTheyWere) {
  // The run is held in its post-extraction stage while the reader goes away, so
  // that the rest of the stream certainly meets a closed pipe.
  test::RunHold hold(dir_);
  dir_.Write(std::filesystem::relative(demo_.Disc1() + "/control.xml", dir_.path()).string(),
             hold.ControlXml());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFD, 0), 0);  // the run's copy
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = open(dir_.Sub("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<std::string> env = {"TAVO_REGISTRY=" + demo_.Store(),
                                        "TAVO_CREDENTIALS=" + demo_.Root() + "/credentials.conf"};
  const pid_t pid = test::StartWithDescriptors(
      {"/S", "/D", "--progress-fd", std::to_string(fds[1]), demo_.Disc1()}, env, nothing, nothing,
      err);
  close(fds[1]);
  close(nothing);
  close(err);
  const std::optional<test::HeldPids> held = hold.WaitUntilHeld();
  ASSERT_TRUE(held.has_value());
  std::string halfway;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    halfway.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  hold.Release();

  EXPECT_EQ(test::ExitStatus(pid), 0) << TempDir::Read(dir_.Sub("stderr.txt"));
  EXPECT_EQ(demo_.ResultText(), "ok: reboot=false");
  EXPECT_TRUE(halfway.ends_with("{\"event\":\"stage-start\",\"stage\":\"postextract\"}\n"))
      << halfway;
  const std::string log = demo_.Log();
  EXPECT_EQ(Occurrences(log, kStreamBroken), 1U) << log;
  EXPECT_NE(log.find("stopped: Broken pipe; the run goes on without it"), std::string::npos);
}

TEST_F(ProgressStreamTest, ADescriptorThatIsNotOpenIsAUsageErrorThatChangesNothing) {
  dir_.Write(
      std::filesystem::relative(demo_.Disc1() + "/_dropserrortext.txt", dir_.path()).string(),
      "earlier");
  const size_t logSize = demo_.LogSize();
  const ProgramResult run = demo_.Setup("medium", {"/S", "/D", "--progress-fd", "9"}, "9>&-");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--progress-fd 9: file descriptor 9 is not open"), std::string::npos)
      << run.err;
  EXPECT_EQ(demo_.ResultText(), "earlier");
  EXPECT_EQ(demo_.LogSize(), logSize);
}

}  // namespace
}  // namespace tavo
