#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/last_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"

extern char** environ;

namespace tavo {
namespace {

// Exit code of a child whose status was collected by someone else.
constexpr int32_t kUnknownExitCode = -1;
constexpr int kSignalExitBase = 128;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Reads a double-quoted part starting at the opening quote `pos`; inside it a
// backslash escapes only $ ` " \ and a line end, as in a shell.
bool ReadDoubleQuoted(const std::string& line, size_t& pos, std::string& word) {
  for (size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < line.size()) {
      const char next = line[i + 1];
      if (next == '\n') {
        ++i;
        continue;
      }
      if (next == '$' || next == '`' || next == '"' || next == '\\') {
        word += next;
        ++i;
        continue;
      }
    }
    word += c;
  }
  return false;
}

// The process environment with `extra` added, replacing variables of the same name.
std::vector<std::string> MergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const std::string_view name = item.substr(0, item.find('='));
    const bool replaced =
        std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == name; });
    if (!replaced) entries.emplace_back(item);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the spawn attributes and file actions of one start.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool hidden) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with default signal handling and an empty mask, whatever
    // this process ignores or blocks.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    // A group of its own: terminating the program reaches what it started, and the
    // terminal's Ctrl+C, meant for us, does not reach it.
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    if (hidden) {
      posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// How long a wait naps between looks at a program when the system cannot tell its
// end to poll().
constexpr int kNapWithoutPidFdMs = 20;

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, const StopSignals* stop)
      : pid_(pid), pidFd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), stop_(stop) {}

  ~PosixProcess() override {
    if (pidFd_ >= 0) close(pidFd_);
    if (!Poll()) {
      // Nobody waits for it any more; collect its status when it ends, so that
      // it does not stay behind as a zombie.
      const pid_t pid = pid_;
      try {
        std::thread([pid] {
          while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (const std::system_error&) {
        // No thread to spare: the zombie stays until this process ends.
      }
    }
  }

  bool Wait(int64_t timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
    for (;;) {
      if (Poll()) return true;
      if (StopRequested()) return false;
      int64_t remaining = -1;
      if (timeoutMs >= 0) {
        remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) return false;
      }
      if (pidFd_ < 0) {
        remaining =
            remaining < 0 ? kNapWithoutPidFdMs : std::min<int64_t>(remaining, kNapWithoutPidFdMs);
      }
      // The program's end or a stop signal wakes the poll; an interrupted one
      // simply looks again.
      pollfd fds[2] = {{pidFd_, POLLIN, 0}, {stop_ ? stop_->WakeFd() : -1, POLLIN, 0}};
      poll(fds, 2, static_cast<int>(std::min<int64_t>(remaining, INT32_MAX)));
    }
  }

  int32_t ExitCode() override {
    if (!Poll()) return kStillActive;
    if (!status_) return kUnknownExitCode;
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    const int signal = WTERMSIG(*status_);
    if (signal == SIGKILL && terminationCode_) return *terminationCode_;
    return kSignalExitBase + signal;
  }

  void Terminate(int32_t exitCode) override {
    if (Poll()) return;
    if (kill(-pid_, SIGKILL) == 0 || kill(pid_, SIGKILL) == 0) {
      terminationCode_ = exitCode;
    } else {
      LastError::SetFromErrno(errno);
    }
  }

 private:
  // Collects the status without waiting; true once the program has ended.
  bool Poll() {
    if (ended_) return true;
    return Collect(WNOHANG);
  }

  bool Collect(int options) {
    int status = 0;
    pid_t result;
    do {
      result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    ended_ = true;
    if (result == pid_) {
      status_ = status;
    } else {
      // Someone else collected it (ECHILD): it has ended, its code is lost.
      LastError::SetFromErrno(errno);
    }
    return true;
  }

  bool StopRequested() const { return stop_ != nullptr && stop_->Requested(); }

  pid_t pid_;
  int pidFd_;
  const StopSignals* stop_;
  bool ended_ = false;
  std::optional<int> status_;
  std::optional<int32_t> terminationCode_;
};

}  // namespace

bool SplitCommandLine(const std::string& commandLine, std::vector<std::string>& words) {
  std::vector<std::string> result;
  std::string word;
  bool inWord = false;
  size_t pos = 0;
  while (pos < commandLine.size()) {
    const char c = commandLine[pos];
    if (c == '\\' && pos + 1 < commandLine.size() && commandLine[pos + 1] == '\n') {
      pos += 2;  // line continuation
      continue;
    }
    if (IsBlank(c)) {
      if (inWord) result.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++pos;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = commandLine.find('\'', pos + 1);
      if (close == std::string::npos) return false;
      word.append(commandLine, pos + 1, close - pos - 1);
      pos = close + 1;
    } else if (c == '"') {
      if (!ReadDoubleQuoted(commandLine, pos, word)) return false;
    } else if (c == '\\' && pos + 1 < commandLine.size()) {
      word += commandLine[pos + 1];
      pos += 2;
    } else {
      word += c;
      ++pos;
    }
  }
  if (inWord) result.push_back(std::move(word));
  words = std::move(result);
  return true;
}

std::string QuoteArgument(std::string_view word) {
  // '=' is missing on purpose: a shell takes a first word holding it for an assignment.
  constexpr std::string_view kPlain = "-_./:,+@%";
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return IsAsciiAlnum(c) || kPlain.find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::unique_ptr<Process> PosixProcessRunner::Start(const std::string& commandLine,
                                                   const ProcessOptions& options) {
  std::vector<std::string> words;
  if (!SplitCommandLine(commandLine, words)) {
    LastError::SetFromErrno(EINVAL);
    return nullptr;
  }
  if (words.empty()) {
    LastError::SetFromErrno(ENOENT);
    return nullptr;
  }
  std::vector<std::string> environment = MergedEnvironment(options.extraEnvironment);
  std::vector<char*> argv = PointerArray(words);
  std::vector<char*> envp = PointerArray(environment);
  const SpawnSetup setup(options.hidden);
  pid_t pid = 0;
  // posix_spawnp reports a program that cannot be found or executed through its
  // result, not through errno.
  const int error =
      posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data());
  if (error != 0) {
    LastError::SetFromErrno(error);
    return nullptr;
  }
  return std::make_unique<PosixProcess>(pid, stop_);
}

}  // namespace tavo
