#pragma once
// Starting and waiting for external programs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

class StopSignals;

// A started program, the leader of a process group of its own: what it starts goes
// with it when it is terminated, and Ctrl+C on our terminal does not reach it.
// Destroying the handle neither waits for nor kills it; a program that is still
// running then gets reaped in the background when it ends.
class Process {
 public:
  virtual ~Process() = default;
  // Waits at most `timeoutMs` (-1: without limit); true when the program has ended.
  // Ends early, answering false, once the runner's stop signals ask for a stop.
  virtual bool Wait(int64_t timeoutMs) = 0;
  // The program's exit code once it has ended; kStillActive (259) while it runs.
  // A program that died of SIGKILL sent by Terminate reports Terminate's code; one
  // killed by any other signal reports 128 + the signal number, as a shell does.
  virtual int32_t ExitCode() = 0;
  // Kills the program's process group (SIGKILL); the program's exit code is then
  // reported as `exitCode`. Nothing happens when the program has already ended.
  virtual void Terminate(int32_t exitCode) = 0;
};

struct ProcessOptions {
  // Hidden: the program's standard input, output and error are /dev/null instead
  // of ours, so nothing of it reaches our terminal.
  bool hidden = true;
  // Added to (or replacing in) this process's environment for the program.
  std::vector<std::pair<std::string, std::string>> extraEnvironment;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `commandLine`: its first word names the program, searched on PATH;
  // words are split as a POSIX shell splits them (quotes and backslashes), without
  // expansions. The program inherits no open file other than its standard ones.
  // On failure answers nullptr and sets LastError to the system's code (2 for a
  // missing program, 22 for an unterminated quote).
  virtual std::unique_ptr<Process> Start(const std::string& commandLine,
                                         const ProcessOptions& options) = 0;
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  // `stop`, when given, ends the waits of the programs started (see Process::Wait).
  explicit PosixProcessRunner(const StopSignals* stop = nullptr) : stop_(stop) {}
  std::unique_ptr<Process> Start(const std::string& commandLine,
                                 const ProcessOptions& options) override;

 private:
  const StopSignals* stop_;
};

// Splits a command line into words as a POSIX shell does (no expansions);
// false on an unterminated quote.
bool SplitCommandLine(const std::string& commandLine, std::vector<std::string>& words);

// `word` made one word of a command line for Start: as it is when it holds only
// letters, digits and - _ . / : , + @ %, otherwise in single quotes (a quote inside
// as '\''). SplitCommandLine, and a POSIX shell too, give it back unchanged,
// without expansions, whatever it holds. The program quotes arguments nowhere else.
std::string QuoteArgument(std::string_view word);

}  // namespace tavo
