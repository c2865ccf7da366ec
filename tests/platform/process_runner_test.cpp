/*
 * Tests SplitCommandLine's shell-style word splitting and QuoteArgument's quoting, including round
 * trips through SplitCommandLine and through a real sh. It also tests how PosixProcessRunner
 * starts programs, waits, reports exit codes and terminates. The ProcessRunnerTest fixture wraps
 * runner.Start: it expects a non-null process and prints LastError::Text when there is none.
 * RunToEnd starts a program, waits with no timeout and returns ExitCode(). The support helpers
 * supply temporary directories, descriptors for watching grandchildren, and checks that every
 * child of the test was reaped.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/last_error.h"
#include "support/child_processes.h"
#include "support/held_run.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

using ::testing::ElementsAreArray;

// One splitting case: the input line and the exact words SplitCommandLine must produce.
struct SplitCase {
  std::string line;
  std::vector<std::string> words;
};

TEST(SplitCommandLineTest, SplitsWordsAsAShellDoes) {
  // Inside double quotes a backslash escapes only ", \, $ and `, so C:\Prog\x keeps its
  // backslashes. Single quotes keep every backslash, and $, * and ~ are never expanded. A
  // backslash before a newline joins the lines and leaves "a" and "b". A lone trailing backslash
  // stays literal.
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\t c\nd", {"a", "b", "c", "d"}},
      {"'a b' \"c d\"", {"a b", "c d"}},
      {"a\\ b", {"a b"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"''", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {"\"a\\\"b\\\\c\\$d\\`e\"", {"a\"b\\c$d`e"}},
      {"\"C:\\Prog\\x\"", {"C:\\Prog\\x"}},
      {"'it\\s'", {"it\\s"}},
      {"$HOME *.txt ~", {"$HOME", "*.txt", "~"}},
      {"a \\\nb", {"a", "b"}},
      {"tail\\", {"tail\\"}},
  };
  for (const SplitCase& c : cases) {
    // The vector starts as {"stale"}, so the check proves SplitCommandLine replaces its output
    // rather than appending to it.
    std::vector<std::string> words{"stale"};
    ASSERT_TRUE(SplitCommandLine(c.line, words)) << c.line;
    EXPECT_THAT(words, ElementsAreArray(c.words)) << c.line;
  }
}

TEST(SplitCommandLineTest, RefusesAnUnterminatedQuote) {
  // In the third line the backslash escapes the closing quote, so the double quote is still open
  // at the end.
  for (const std::string line : {"'abc", "a \"b c", "\"a\\\""}) {
    // {"kept"} shows that a refused line leaves the output vector untouched.
    std::vector<std::string> words{"kept"};
    EXPECT_FALSE(SplitCommandLine(line, words)) << line;
    EXPECT_THAT(words, ElementsAreArray({"kept"}));
  }
}

struct QuoteCase {
  std::string word;
  std::string quoted;
};

// Words made only of letters, digits and characters such as - / . : , + @ % _ stay bare.
// Everything else goes in single quotes, and each ' inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'. The empty word becomes ''. A=b is quoted because a shell
// reads a leading NAME=value word as an assignment.
const QuoteCase kQuoteCases[] = {
    {"plain", "plain"},
    {"-Q", "-Q"},
    {"/opt/tavo-1.2/bin/sqlcmd", "/opt/tavo-1.2/bin/sqlcmd"},
    {"a:b,c+d@e%f_g", "a:b,c+d@e%f_g"},
    {"", "''"},
    {"two words", "'two words'"},
    {"it's", "'it'\\''s'"},
    {"'", "''\\'''"},
    {"HOST\\TAVOWINDB", "'HOST\\TAVOWINDB'"},
    {"say \"hi\"", "'say \"hi\"'"},
    {"$HOME `id` $(id)", "'$HOME `id` $(id)'"},
    {"*.txt ?", "'*.txt ?'"},
    {"~", "'~'"},
    {"A=b", "'A=b'"},
    {"#x;y|z&", "'#x;y|z&'"},
    {"line\nbreak\ttab", "'line\nbreak\ttab'"},
    {"DROP DATABASE [db]", "'DROP DATABASE [db]'"},
    {"Grüße", "'Grüße'"},
};

TEST(QuoteArgumentTest, LeavesPlainWordsAndQuotesTheRest) {
  for (const QuoteCase& c : kQuoteCases) EXPECT_EQ(QuoteArgument(c.word), c.quoted) << c.word;
}

// All quoted words are joined with spaces into one line. Splitting that line must give back every
// original word in order, including the empty word and the words holding tabs and newlines.
TEST(QuoteArgumentTest, SplittingGivesEveryWordBackUnchanged) {
  std::string line;
  std::vector<std::string> originals;
  for (const QuoteCase& c : kQuoteCases) {
    line += QuoteArgument(c.word) + " ";
    originals.push_back(c.word);
  }
  std::vector<std::string> words;
  ASSERT_TRUE(SplitCommandLine(line, words)) << line;
  EXPECT_EQ(words, originals);
}

// A shell reads the quoted words the same way, expanding nothing.
TEST(QuoteArgumentTest, AShellGivesEveryWordBackUnchanged) {
  test::TempDir dir;
  const std::string out = dir.Sub("words");
  // printf '%s\0' writes each argument followed by a NUL byte. The file can then be compared
  // exactly even for empty words and words holding newlines.
  std::string script = "printf '%s\\0'";
  std::string expected;
  for (const QuoteCase& c : kQuoteCases) {
    script += " " + QuoteArgument(c.word);
    expected += c.word + '\0';
  }
  script += " >" + QuoteArgument(out);
  // The whole script is quoted once more as the single -c argument. HOME=/nowhere makes any ~ or
  // $HOME a shell expanded differ from the expected word. std::system gives 0 only when sh exits
  // 0.
  ASSERT_EQ(std::system(("HOME=/nowhere sh -c " + QuoteArgument(script)).c_str()), 0) << script;
  EXPECT_EQ(test::TempDir::Read(out), expected);
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  // Returns the pointer even when it is null, so callers still ASSERT on it before use.
  std::unique_ptr<Process> Start(const std::string& commandLine, ProcessOptions options = {}) {
    auto process = runner.Start(commandLine, options);
    EXPECT_NE(process, nullptr) << commandLine << ": " << LastError::Text();
    return process;
  }
  int32_t RunToEnd(const std::string& commandLine, ProcessOptions options = {}) {
    auto process = Start(commandLine, std::move(options));
    // With no process, -12345 makes the caller's exit-code expectation fail as well as the failure
    // Start already recorded.
    if (!process) return -12345;
    EXPECT_TRUE(process->Wait(-1));
    return process->ExitCode();
  }

  PosixProcessRunner runner;
};

TEST_F(ProcessRunnerTest, ACommandLineThatCannotStartSaysWhy) {
  test::TempDir dir;
  const std::string notExecutable = dir.Write("script.sh", "exit 0\n");
  struct Case {
    std::string commandLine;
    int error;
  };
  // Every case must be refused with a null process and the given LastError code. The blank line
  // has no words at all. The unterminated quote gives EINVAL, and a file without execute
  // permission gives EACCES.
  const Case cases[] = {
      {"tavo-no-such-program-here --flag", 2},
      {"/no/such/dir/prog", 2},
      {"   ", 2},
      {"sh -c 'exit 1", EINVAL},
      {notExecutable, EACCES},
  };
  for (const Case& c : cases) {
    // Clearing first stops a code left by the previous case from satisfying this one.
    LastError::Clear();
    EXPECT_EQ(runner.Start(c.commandLine, {}), nullptr) << c.commandLine;
    EXPECT_EQ(LastError::Code(), c.error) << c.commandLine;
  }
}

TEST_F(ProcessRunnerTest, ReportsTheProgramsExitCode) {
  struct Case {
    const char* commandLine;
    int32_t exitCode;
  };
  // A shell killed by SIGTERM is reported as 128 plus the signal number, as shells report it.
  const Case cases[] = {
      {"true", 0},
      {"sh -c 'exit 7'", 7},
      {"sh -c 'exit 255'", 255},
      {"sh -c 'kill -TERM $$'", 128 + SIGTERM},  // killed by a signal
  };
  for (const Case& c : cases) EXPECT_EQ(RunToEnd(c.commandLine), c.exitCode) << c.commandLine;
}

TEST_F(ProcessRunnerTest, RunningProgramReports259UntilTerminated) {
  auto process = Start("sleep 30");
  ASSERT_NE(process, nullptr);
  // Wait with a 0 or 30 ms timeout returns false while sleep runs, and ExitCode reports 259 until
  // the end. After Terminate(-1) the code is the one Terminate was given.
  EXPECT_FALSE(process->Wait(0));
  EXPECT_FALSE(process->Wait(30));
  EXPECT_EQ(process->ExitCode(), 259);
  process->Terminate(-1);
  EXPECT_TRUE(process->Wait(-1));
  EXPECT_EQ(process->ExitCode(), -1);
}

TEST_F(ProcessRunnerTest, TerminateAfterTheEndKeepsTheOwnCode) {
  auto process = Start("sh -c 'exit 4'");
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(process->Wait(-1));
  // The program already ended with 4, so a later Terminate must not overwrite that recorded code.
  process->Terminate(-1);
  EXPECT_EQ(process->ExitCode(), 4);
}

TEST_F(ProcessRunnerTest, WaitWithTimeoutSeesAQuickProgramEnd) {
  auto process = Start("true");
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(process->Wait(60'000));
  EXPECT_EQ(process->ExitCode(), 0);
}

TEST_F(ProcessRunnerTest, ExtraEnvironmentIsAddedAndReplaces) {
  ProcessOptions options;
  // HOME is already in the test's environment, so its entry checks replacement. The value "a b"
  // checks that an entry is passed as one string and not split.
  options.extraEnvironment = {{"TAVO_TEST_ADDED", "a b"}, {"HOME", "/replaced"}};
  EXPECT_EQ(RunToEnd("sh -c 'test \"$TAVO_TEST_ADDED\" = \"a b\" && test \"$HOME\" = /replaced'",
                     options),
            0);
}

TEST_F(ProcessRunnerTest, ArgumentsArriveAsSplit) {
  test::TempDir dir;
  const std::string out = dir.Sub("args.txt");
  const std::string line =
      "sh -c 'printf \"%s|\" \"$@\" > " + out + "' sh 'one two' \"it's\" x\\ y";
  EXPECT_EQ(RunToEnd(line), 0);
  EXPECT_EQ(test::TempDir::Read(out), "one two|it's|x y|");
}

TEST_F(ProcessRunnerTest, HiddenProgramGetsDevNullAsStandardFiles) {
  // Uses Linux /proc: each of descriptors 0, 1 and 2 must resolve to /dev/null.
  const std::string check =
      "sh -c 'for fd in 0 1 2; do test \"$(readlink /proc/$$/fd/$fd)\" = /dev/null || exit 1; "
      "done'";
  ProcessOptions hidden;
  hidden.hidden = true;
  EXPECT_EQ(RunToEnd(check, hidden), 0);
}

TEST_F(ProcessRunnerTest, ProgramInheritsNoOtherOpenFile) {
  test::TempDir dir;
  const std::string file = dir.Write("open.txt", "x");
  // The descriptor has no close-on-exec, so the runner itself must close it in the child. test -e
  // then exits 1 because the descriptor path is absent.
  const int fd = open(file.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 3);
  const std::string check = "sh -c 'test -e /proc/$$/fd/" + std::to_string(fd) + "'";
  EXPECT_EQ(RunToEnd(check), 1);
  close(fd);
}

TEST_F(ProcessRunnerTest, ProgramRunsInAProcessGroupOfItsOwn) {
  test::TempDir dir;
  const std::string out = dir.Sub("group.txt");
  // ps prints the child shell's process group id, which must differ from the test's own group.
  EXPECT_EQ(RunToEnd("sh -c 'ps -o pgid= -p $$ > " + out + "'"), 0);
  const std::string group = test::TempDir::Read(out);
  EXPECT_NE(std::atoi(group.c_str()), static_cast<int>(getpgrp())) << group;
}

TEST_F(ProcessRunnerTest, TerminateEndsWhatTheProgramStartedToo) {
  test::TempDir dir;
  const std::string fifo = dir.Sub("child.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The shell backgrounds sleep and writes its pid into the FIFO. Opening the FIFO for reading
  // blocks until the shell opens it for writing, so the pid is read only once the grandchild
  // exists.
  auto process = Start("sh -c 'sleep 300 & echo $! > " + fifo + "; wait'");
  ASSERT_NE(process, nullptr);
  pid_t child = 0;
  FILE* report = std::fopen(fifo.c_str(), "r");
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(std::fscanf(report, "%d", &child), 1);
  std::fclose(report);
  // The grandchild is not this process's child, so a pid descriptor is how the test watches it end
  // after Terminate takes down the whole group.
  const int childFd = test::PidFd(child);
  ASSERT_GE(childFd, 0);
  process->Terminate(-1);
  EXPECT_TRUE(process->Wait(-1));
  EXPECT_TRUE(test::EndsSoon(childFd));
  close(childFd);
}

TEST_F(ProcessRunnerTest, AStopEndsTheWaitWhileTheProgramGoesOn) {
  test::ManualStop stop;
  PosixProcessRunner stoppable(&stop);
  auto process = stoppable.Start("sleep 60", {});
  ASSERT_NE(process, nullptr);
  // The request is not ordered against Wait, which must return false whether the request comes
  // before or during the wait, while sleep keeps running.
  std::thread signal([&] { stop.Request(); });
  EXPECT_FALSE(process->Wait(-1));
  signal.join();
  EXPECT_EQ(process->ExitCode(), 259);
  process->Terminate(-1);
  process.reset();
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

TEST_F(ProcessRunnerTest, AbandonedProgramIsReapedWhenItEnds) {
  // The test starts with no children, so any child seen later is the one started here.
  ASSERT_EQ(test::ChildrenOfThisThread(), "");
  test::TempDir dir;
  const test::ChildGate gate(dir);
  // The script from gate.Hold() keeps the child running until gate.Release(). The process object
  // is dropped at once without a Wait, yet the child must still be reaped after it ends.
  Start("sh -c " + QuoteArgument(gate.Hold())).reset();
  EXPECT_NE(test::ChildrenOfThisThread(), "");
  EXPECT_TRUE(gate.Release());
  EXPECT_TRUE(test::ChildrenGoneWithin(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavo
