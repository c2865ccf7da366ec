#pragma once
// A helper program that serves a test for its whole length (a display server, a
// message bus): started race-free, ended with the object, and never outliving the
// test program, even when that aborts.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tavo::test {

// This process's environment without the variables named in `unset`, with `set`
// ("NAME=value") over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

class ServerProcess {
 public:
  // Runs `argv` (searched on PATH) with this process's environment plus `env`
  // ("NAME=value"), its output thrown away. With `readyLine`, the program gets a
  // pipe as descriptor 3 and the call waits for the first line it writes there:
  // servers that can say when they accept connections do so. nullptr with `error`
  // set when the program cannot start or ends before it is ready.
  static std::unique_ptr<ServerProcess> Start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& env,
                                              std::string* readyLine, std::string* error);
  // Ends the program (SIGTERM) and waits for it.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while the program has not ended.
  bool Running();

 private:
  explicit ServerProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

// argv/envp for exec: pointers to the words' characters, ending in nullptr.
std::vector<char*> ArgumentPointers(std::vector<std::string>& words);

}  // namespace tavo::test
