#pragma once
// Runs a built program through the shell as a user would and keeps what it said.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "support/temp_dir.h"

namespace tavo::test {

struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `prefix` (environment assignments, a wrapper) + the program (of the build, unless
// given by its full path) + `args`,
// each argument quoted; standard error is kept in `errFile`.
inline ProgramResult RunProgram(const std::string& prefix, const std::string& program,
                                const std::vector<std::string>& args, const std::string& errFile) {
  const std::string path =
      program.front() == '/' ? program : std::string(TAVO_BIN_DIR) + "/" + program;
  std::string command = prefix + " " + QuoteArgument(path);
  for (const std::string& arg : args) command += " " + QuoteArgument(arg);
  command += " 2>" + QuoteArgument(errFile);
  ProgramResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = TempDir::Read(errFile);
  return result;
}

// Starts the program with the given standard input, output and error (descriptors
// of the caller's) and answers its pid.
inline pid_t StartWithDescriptors(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env, int in, int out, int err) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const char* name : {"TAVO_UI", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    const std::string program = std::string(TAVO_BIN_DIR) + "/tavo-datasetup";
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Starts the program on the terminal of `pty` (standard error into `errFile`) and
// answers its pid.
inline pid_t StartOnTerminal(const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int terminal,
                             const std::string& errFile) {
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = StartWithDescriptors(args, env, terminal, terminal, err);
  if (err >= 0) close(err);
  return pid;
}

// The program's exit status; -1 when it has not ended after a minute (it is then
// killed, so a hung program fails the test instead of hanging it).
inline int ExitStatus(pid_t pid) {
  int status = 0;
  for (int waited = 0; waited < 600; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace tavo::test
