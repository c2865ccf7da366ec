#pragma once
// Runs a built program through the shell as a user would and keeps what it said.
#include <sys/wait.h>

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

}  // namespace tavo::test
