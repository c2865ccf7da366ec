#pragma once
// Another process holding a lock on a file, for the tests of the in-use rule.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace tavo::test {

enum class LockKind { kFlockExclusive, kFlockShared, kFcntlWrite, kFcntlRead };

// Starts a program and answers its pid; its standard output goes to `stdoutFd`
// when that is given. `ownGroup` puts it into a process group of its own.
inline pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, bool ownGroup) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

inline int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process holding a lock on a file until Release().
class LockHolder {
 public:
  LockHolder(LockKind kind, const std::string& path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    readyFd_ = fds[0];
    if (kind == LockKind::kFlockExclusive || kind == LockKind::kFlockShared) {
      // util-linux flock takes the lock, then runs the command; -o keeps the
      // lock out of the command, so the flock process alone holds it.
      pid_ = Spawn({"flock", kind == LockKind::kFlockShared ? "-s" : "-x", "-o", path, "sh", "-c",
                    "echo ready; exec sleep 30"},
                   fds[1], true);
      group_ = true;
    } else {
      pid_ = fork();
      if (pid_ == 0) HoldFcntlLock(path, kind == LockKind::kFcntlWrite ? F_WRLCK : F_RDLCK, fds[1]);
    }
    close(fds[1]);
  }

  ~LockHolder() {
    Release();
    if (readyFd_ >= 0) close(readyFd_);
  }

  // True once the other process reports that it holds the lock.
  bool WaitUntilHeld() {
    char c = 0;
    ssize_t n;
    while ((n = read(readyFd_, &c, 1)) < 0 && errno == EINTR) {
    }
    return pid_ > 0 && n == 1 && c == 'r';
  }

  pid_t pid() const { return pid_; }

  void Release() {
    if (pid_ <= 0) return;
    kill(group_ ? -pid_ : pid_, SIGKILL);
    WaitForExit(pid_);
    pid_ = -1;
  }

 private:
  [[noreturn]] static void HoldFcntlLock(const std::string& path, short type, int readyFd) {
    const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
    const char answer = locked ? 'r' : 'f';
    if (write(readyFd, &answer, 1) != 1 || !locked) _exit(1);
    for (;;) pause();
  }

  pid_t pid_ = -1;
  bool group_ = false;
  int readyFd_ = -1;
};

}  // namespace tavo::test
