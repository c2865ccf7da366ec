#pragma once
// What the kernel says about the processes a test started, and a gate that holds a
// child until the test lets it go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/process_runner.h"
#include "support/temp_dir.h"

namespace tavo::test {

// Process ids of the children the calling thread started and the kernel still
// keeps, zombies included; empty when there are none.
inline std::string ChildrenOfThisThread() {
  const auto tid = static_cast<long>(syscall(SYS_gettid));
  return TempDir::Read("/proc/self/task/" + std::to_string(tid) + "/children");
}

// True once every child of this thread is gone. A liveness check, not a timing one:
// the bound only keeps a broken build from hanging.
inline bool ChildrenGoneWithin(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!ChildrenOfThisThread().empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A named pipe in `dir`: a child whose shell runs Hold() (or a program that reads the
// pipe at a chosen point) stays there until Release(), so that "still running" is a
// fact rather than a matter of timing.
class ChildGate {
 public:
  explicit ChildGate(const TempDir& dir) : path_(dir.Sub("gate")) { mkfifo(path_.c_str(), 0600); }

  // Shell text that waits for the gate.
  std::string Hold() const { return "read line < " + QuoteArgument(path_); }
  // Waits until the child is at the gate, does `meanwhile`, then lets it go on.
  bool Release(const std::function<void()>& meanwhile = {}) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && meanwhile) meanwhile();
    const bool written = fd >= 0 && write(fd, "\n", 1) == 1;
    if (fd >= 0) close(fd);
    return written;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavo::test
