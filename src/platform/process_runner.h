#pragma once
// Starting and waiting for external programs.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavo {

// A started program. Destroying the handle neither waits for nor kills it.
class Process {
 public:
  virtual ~Process() = default;
  // Waits at most `timeoutMs` (-1: without limit); true when the program has ended.
  virtual bool Wait(int64_t timeoutMs) = 0;
  // The program's exit code once it has ended; -1 once a termination took
  // effect; kStillActive (259) while it runs.
  virtual int32_t ExitCode() = 0;
  // Kills the program; its exit code is then reported as `exitCode`.
  virtual void Terminate(int32_t exitCode) = 0;
};

struct ProcessOptions {
  // Hidden: the program's output goes nowhere instead of to our terminal.
  bool hidden = true;
  // Added to (or replacing in) this process's environment for the program.
  std::vector<std::pair<std::string, std::string>> extraEnvironment;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `commandLine`: its first word names the program, searched on PATH;
  // words are split as a POSIX shell splits them (quotes and backslashes), without
  // expansions. On failure answers nullptr and sets LastError to the system's code
  // (2 for a missing program).
  virtual std::unique_ptr<Process> Start(const std::string& commandLine,
                                         const ProcessOptions& options) = 0;
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  std::unique_ptr<Process> Start(const std::string& commandLine,
                                 const ProcessOptions& options) override;
};

// Splits a command line into words as a POSIX shell does (no expansions);
// false on an unterminated quote.
bool SplitCommandLine(const std::string& commandLine, std::vector<std::string>& words);

}  // namespace tavo
