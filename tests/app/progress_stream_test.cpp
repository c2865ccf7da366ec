/*
 * Checks the JSON line stream that a run writes to a caller's file descriptor. Each event must be
 * one line, and file counts are throttled by an injected clock. A reader that closes the pipe must
 * stop the stream with a single log note rather than end the process. The descriptor gets
 * close-on-exec unless it is a standard one.
 */
#include "app/progress_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system_info.h"

namespace tavo {
namespace {

// A pipe whose far end the test reads, as a calling program would.
class StreamPipe {
 public:
  StreamPipe() {
    int fds[2];
    // If pipe2 fails, both ends stay -1 and every write and read in the test fails.
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~StreamPipe() {
    CloseReader();
    if (write_ >= 0) close(write_);
  }
  int writer() const { return write_; }
  void CloseReader() {
    if (read_ >= 0) close(read_);
    read_ = -1;
  }
  // Everything written so far, split into lines; fails the test on a last line
  // without its line feed.
  std::vector<std::string> Lines() {
    // Non-blocking, so read fails once the pipe is drained instead of waiting; the loop stops on
    // any return of 0 or less.
    fcntl(read_, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(read_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    // start reaches the end only when the text ends with a line feed, so a partly written last
    // line fails here.
    EXPECT_EQ(start, text.size()) << "a line without its end: " << text.substr(start);
    return lines;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

class AdvancingClock : public Clock {
 public:
  // Sleeping moves the clock forward without waiting, so throttling is tested without real time
  // passing.
  void SleepMs(int64_t ms) override { now += ms; }
  int64_t NowMs() const override { return now; }
  int64_t now = 1000;
};

TEST(ProgressStreamTest, EachEventIsOneObjectOnOneLine) {
  StreamPipe pipe;
  AdvancingClock clock;
  ProgressStream stream(pipe.writer(), clock);
  stream.StageStarted("preinstall");
  stream.CabinetStarted({"HS2._.DE.CAB", 2, 12, 34567});
  // The code comes from the leading number, which is dropped from the text; the backslash is
  // escaped.
  stream.CabinetEnded("HS2._.DE.CAB", "4;error[damaged cabinet 'HS2._.DE.CAB' at 'a\\b.txt']",
                      {3, 9, 100, 900});
  // An empty cabinet field leaves out the cabinet key, and an empty answer, as in the next call,
  // gives null.
  stream.Asked({"abort-retry-ignore", "damaged", "", "ignore"});
  stream.Asked({"disc", "Tavo : CD 2 ", "WI.K.EN.CAB", ""});
  stream.Finished({4, "error[x]: reboot=true", 4, true});
  EXPECT_EQ(
      pipe.Lines(),
      (std::vector<std::string>{
          R"({"event":"stage-start","stage":"preinstall"})",
          R"({"event":"cabinet-start","name":"HS2._.DE.CAB","disc":2,"files":12,"bytes":34567})",
          R"({"event":"cabinet-end","name":"HS2._.DE.CAB","code":4,"text":"error[damaged cabinet 'HS2._.DE.CAB' at 'a\\b.txt']","filesDone":3,"filesTotal":9,"bytesDone":100,"bytesTotal":900})",
          R"({"event":"question","kind":"abort-retry-ignore","text":"damaged","answer":"ignore"})",
          R"({"event":"question","kind":"disc","text":"Tavo : CD 2 ","cabinet":"WI.K.EN.CAB","answer":null})",
          R"({"event":"result","code":4,"text":"error[x]: reboot=true","exitStatus":4,"reboot":true})",
      }));
  // No write failed, so there is no note.
  EXPECT_EQ(stream.TakeLogNote(), "");
}

TEST(ProgressStreamTest, FileCountsGoOutAtMostOncePerInterval) {
  StreamPipe pipe;
  AdvancingClock clock;
  ProgressStream stream(pipe.writer(), clock);
  // Milliseconds after the previous call, and whether that call's counts go out.
  const std::pair<int64_t, bool> calls[] = {{0, true},    {100, false}, {149, false}, {1, true},
                                            {249, false}, {1, true},    {1000, true}, {0, false}};
  int32_t file = 0;
  std::vector<std::string> expected;
  for (const auto& [after, goesOut] : calls) {
    clock.now += after;
    ++file;
    stream.FilesDone({file, 20, file * 10, 200});
    if (goesOut) {
      expected.push_back("{\"event\":\"files\",\"filesDone\":" + std::to_string(file) +
                         ",\"filesTotal\":20,\"bytesDone\":" + std::to_string(file * 10) +
                         ",\"bytesTotal\":200}");
    }
  }
  EXPECT_EQ(pipe.Lines(), expected);
}

// SIGPIPE's default action ends the process: a stream that raised it would end
// this test program.
TEST(ProgressStreamTest, AReaderThatHasGoneStopsTheStreamAndIsNotedOnce) {
  // With the default action, a write that raised SIGPIPE would end the process, so this test
  // passes only if the stream keeps it from being raised.
  ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
  StreamPipe pipe;
  AdvancingClock clock;
  ProgressStream stream(pipe.writer(), clock);
  stream.StageStarted("preinstall");
  pipe.CloseReader();
  // The first write after the reader has closed fails with EPIPE.
  stream.StageEnded("preinstall");
  EXPECT_EQ(stream.TakeLogNote(), "progress stream on file descriptor " +
                                      std::to_string(pipe.writer()) +
                                      " stopped: Broken pipe; the run goes on without it");
  // Later events are dropped without a second note.
  stream.CabinetStarted({"KDS.CAB", 1, 2, 3});
  stream.Finished({0, "ok: reboot=false", 0, false});
  EXPECT_EQ(stream.TakeLogNote(), "");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// Standard output as the stream stays the commands' standard output too.
TEST(ProgressStreamTest, TheDescriptorIsKeptFromCommandsTheRunStartsUnlessItIsAStandardOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  AdvancingClock clock;
  ProgressStream stream(fds[1], clock);
  // A non-standard descriptor gets close-on-exec, so commands the run starts do not inherit it.
  EXPECT_NE(fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
  close(fds[0]);
  close(fds[1]);
  const int before = fcntl(STDOUT_FILENO, F_GETFD);
  ProgressStream standard(STDOUT_FILENO, clock);
  // The flags of standard output are left as they were.
  EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFD), before);
}

}  // namespace
}  // namespace tavo
