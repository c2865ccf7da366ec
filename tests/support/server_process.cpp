/*
 * Starts helper programs as children that end with the test. The child asks for SIGTERM when its
 * parent dies and sends its output to /dev/null. An optional pipe on descriptor 3 lets Start block
 * until the program writes its ready line. ServerProcess remembers the pid and whether it was
 * already reaped, so Running and the destructor do not wait on or signal a collected pid again.
 * EnvironmentWith and ArgumentPointers build the exec arrays before fork.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tavo::test {

// The pointers point into `words`, which must stay alive and unchanged until exec; that is why the
// reference is non-const.
std::vector<char*> ArgumentPointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

namespace {

// Retries only when a signal interrupts the wait; any other error ends it.
void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset) {
  auto named = [](const std::vector<std::string>& entries, const std::string& name) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
      // An entry names `name` when it is the bare name (as in `unset`) or starts with "name=";
      // e.g. "HOME" matches "HOME" and "HOME=/x" but not "HOMEDIR=/x".
      return entry == name || entry.compare(0, name.size() + 1, name + "=") == 0;
    });
  };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Variables that `set` overrides are dropped here and appended below, so each such name
    // appears once.
    if (!named(set, name) && !named(unset, name)) entries.push_back(text);
  }
  entries.insert(entries.end(), set.begin(), set.end());
  return entries;
}

std::unique_ptr<ServerProcess> ServerProcess::Start(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    std::string* readyLine, std::string* error) {
  int ready[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the exec'd program; the child exposes only the write end, as
  // descriptor 3.
  if (readyLine && pipe2(ready, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> words = argv;
  // Built before fork because allocating in the child between fork and exec is not
  // async-signal-safe.
  std::vector<char*> args = ArgumentPointers(words);
  std::vector<std::string> entries = EnvironmentWith(env);
  std::vector<char*> envp = ArgumentPointers(entries);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come, so the child quits
    // at once.
    if (getppid() != parent) _exit(127);
    if (readyLine) {
      // dup2 onto the same descriptor leaves O_CLOEXEC set, so when the pipe already is 3 the flag
      // is cleared directly.
      if (ready[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(ready[1], 3);
      }
    }
    // Its chatter is not the test's.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent drops its write end so that the child's exit closes the last writer and the read
  // below sees end of file.
  if (readyLine) close(ready[1]);
  if (pid < 0) {
    if (readyLine) close(ready[0]);
    *error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<ServerProcess> server(new ServerProcess(pid));
  if (readyLine) {
    // End of file before the line means the program died.
    std::string line;
    char c = 0;
    ssize_t n = 0;
    while ((n = read(ready[0], &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
      if (n == 1 && c == '\n') break;
      if (n == 1) line += c;
    }
    close(ready[0]);
    // n is 1 only when a newline broke the loop; 0 or an error means end of file came first.
    // Returning here destroys `server`, which terminates and reaps the child.
    if (n != 1) {
      *error = argv[0] + " ended before it was ready";
      return nullptr;
    }
    *readyLine = line;
  }
  return server;
}

bool ServerProcess::Running() {
  // Once waitpid has collected the child its pid may be reused, so the flag records that instead
  // of asking again.
  if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

ServerProcess::~ServerProcess() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  Reap(pid_);
}

}  // namespace tavo::test
