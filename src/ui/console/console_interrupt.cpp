#include "ui/console/console_interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavo {
namespace {

std::atomic<bool> gPending{false};
// The wake pipe is made once and kept for the life of the process, so that a
// handler still running on another thread never writes to a closed descriptor.
std::atomic<int> gWakeWrite{-1};
std::atomic<int> gWakeRead{-1};
std::atomic<bool> gInstalled{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Runs in whatever thread the signal lands on: only async-signal-safe calls.
extern "C" void OnInterrupt(int) {
  const int savedErrno = errno;
  gPending.store(true);
  const int fd = gWakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

bool MakeWakePipe() {
  if (gWakeRead.load() >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gWakeRead.store(fds[0]);
  gWakeWrite.store(fds[1]);
  return true;
}

void DrainWakePipe() {
  const int fd = gWakeRead.load();
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  if (gInstalled.load()) return;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 ||
      ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)) {
    return;
  }
  if (!MakeWakePipe()) return;
  gPending.store(false);
  DrainWakePipe();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call in progress returns with EINTR.
  action.sa_flags = 0;
  if (sigaction(SIGINT, &action, &previous_) != 0) return;
  gInstalled.store(true);
  active_ = true;
}

InterruptCatcher::~InterruptCatcher() {
  if (!active_) return;
  sigaction(SIGINT, &previous_, nullptr);
  gPending.store(false);
  DrainWakePipe();
  gInstalled.store(false);
}

bool InterruptCatcher::TakePending() {
  // Drained first: a byte written after the flag was taken only wakes a wait once.
  DrainWakePipe();
  return gPending.exchange(false);
}

int InterruptCatcher::WakeFd() { return gInstalled.load() ? gWakeRead.load() : -1; }

}  // namespace tavo
