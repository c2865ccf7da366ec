#pragma once
// What the kernel says about the processes a test started.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace tavo::test
