#pragma once
// Lines written whole to a file descriptor that the program's caller opened for it
// (a pipe, a socket, a file), such as a progress stream.
#include <string>
#include <string_view>

namespace tavo {

class DescriptorLines {
 public:
  // Takes `fd` as it is; unless it is standard input, output or error, it is kept
  // from the commands the run starts (close-on-exec), so that a reader sees the end
  // of the stream when the run ends.
  explicit DescriptorLines(int fd);

  // True when `fd` is an open descriptor of this process.
  static bool IsOpen(int fd);

  // Writes `line` and a line feed with as few writes as the descriptor allows,
  // waiting while a full pipe drains. False, with LastError set, when the reader has
  // gone or the descriptor fails; a reader that has gone never raises SIGPIPE, and
  // the process's signal handling is left as it was.
  bool Write(std::string_view line);

  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace tavo
