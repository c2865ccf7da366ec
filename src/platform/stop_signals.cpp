#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavo {
namespace {

std::atomic<bool> gRequested{false};
// Made once and kept for the life of the process: a handler running on another
// thread never writes to a closed descriptor.
std::atomic<int> gWakeWrite{-1};
std::atomic<int> gWakeRead{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Runs in whatever thread the signal lands on: only async-signal-safe calls.
extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  gRequested.store(true);
  const int fd = gWakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_IGN;
}

}  // namespace

void PosixStopSignals::Catch() {
  if (gWakeRead.load() < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gWakeRead.store(fds[0]);
    gWakeWrite.store(fds[1]);
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call in progress returns with EINTR and its caller
  // looks at the flag.
  action.sa_flags = 0;
  for (const int signal : kStopSignals) {
    if (!Ignored(signal)) sigaction(signal, &action, nullptr);
  }
}

bool PosixStopSignals::Requested() const { return gRequested.load(); }

int PosixStopSignals::WakeFd() const { return gWakeRead.load(); }

}  // namespace tavo
