#include "platform/descriptor_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/last_error.h"

namespace tavo {
namespace {

// SIGPIPE blocked in this thread for the duration of a write. A SIGPIPE that the
// write itself raises is taken back before the mask is restored, so it is never
// delivered; one that was already pending stays pending.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  void TakeBackRaised() {
    if (wasPending_) return;
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &now) == -1 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

// A descriptor the caller made non-blocking may refuse a write for a moment.
bool WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  while (poll(&wanted, 1, -1) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

DescriptorLines::DescriptorLines(int fd) : fd_(fd) {
  // Standard input, output and error belong to the commands as much as to the run.
  if (fd <= STDERR_FILENO) return;
  const int flags = fcntl(fd, F_GETFD);
  if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool DescriptorLines::IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

bool DescriptorLines::Write(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  SigpipeHeld held;
  size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = write(fd_, whole.data() + written, whole.size() - written);
    if (n >= 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if ((err == EAGAIN || err == EWOULDBLOCK) && WaitUntilWritable(fd_)) continue;
    if (err == EPIPE) held.TakeBackRaised();
    LastError::SetFromErrno(err);
    return false;
  }
  return true;
}

}  // namespace tavo
