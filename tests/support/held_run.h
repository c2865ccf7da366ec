#pragma once
// Runs of the built tavo-datasetup held inside a stage command until the test lets
// them go on: the command reports the run's pid, its own and that of a child it
// started and its working directory, through a FIFO the test reads, then waits on a
// second FIFO.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace tavo::test {

struct HeldPids {
  pid_t run = -1;         // tavo-datasetup
  pid_t command = -1;     // the stage command's shell
  pid_t child = -1;       // a program the command started
  std::string directory;  // where the run works: its medium's disc
};

class RunHold {
 public:
  explicit RunHold(const TempDir& dir)
      : reached_(dir.Sub("reached.fifo")), goOn_(dir.Sub("go.fifo")) {
    mkfifo(reached_.c_str(), 0600);
    mkfifo(goOn_.c_str(), 0600);
    // Open before any run starts, so that a run's report never waits for a reader.
    readFd_ = open(reached_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of our own keeps the FIFO from reporting a hang-up once a run's
    // report is closed, so that the wait below wakes only for data.
    keepFd_ = open(reached_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~RunHold() {
    if (keepFd_ >= 0) close(keepFd_);
    if (readFd_ >= 0) close(readFd_);
  }
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;

  // A control file whose post-extraction stage holds the run.
  std::string ControlXml() const {
    // `timeout` bounds the hold, so that a run never outlives a test that died.
    return "<root><init version=\"35\"/><postextract><SHELL jsCommandExpr=\"'sleep 120 &amp; echo "
           "$PPID $$ $! $PWD &gt; " +
           reached_ + "; timeout --foreground 120 cat " + goOn_ +
           " &gt;/dev/null; kill $!'\"/></postextract></root>";
  }

  // The pids once a run reports that it is held; nullopt when none does within a
  // minute.
  std::optional<HeldPids> WaitUntilHeld() {
    pollfd fd{readFd_, POLLIN, 0};
    std::string text;
    while (text.find('\n') == std::string::npos) {
      if (poll(&fd, 1, 60000) <= 0) return std::nullopt;
      char buffer[128];
      const ssize_t n = read(readFd_, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    HeldPids pids;
    std::istringstream(text) >> pids.run >> pids.command >> pids.child >> pids.directory;
    return pids;
  }

  // Lets the held run go on.
  void Release() const {
    const int fd = open(goOn_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }

 private:
  std::string reached_;
  std::string goOn_;
  int readFd_ = -1;
  int keepFd_ = -1;
};

// True when the process `pidFd` refers to ends within a minute.
inline bool EndsSoon(int pidFd) {
  pollfd fd{pidFd, POLLIN, 0};
  return poll(&fd, 1, 60000) == 1;
}

inline int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace tavo::test
