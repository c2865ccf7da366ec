/*
 * Runs X tools and the Xvfb server for tests that look at the screen. RunTool spawns a program and
 * collects its standard output and exit code. VirtualDisplay starts Xvfb through ServerProcess and
 * learns its display number. TakeScreenshot parses the `import` tool's PPM output into RGB bytes.
 * FilledShare compares two screenshots inside a rectangle to find how far a change reaches from
 * its left edge.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/server_process.h"

extern char** environ;

namespace tavo::test {
namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n = 0;
  // Reads until end of file, which comes only once every writer of the pipe has closed it.
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // -1 stands both for a failed wait and for a program ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one header number of a binary PPM, skipping blanks and comments.
bool PpmNumber(const std::string& data, size_t& at, int& value) {
  while (at < data.size() &&
         (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
    // A comment runs to the end of its line; the newline is then skipped as a blank.
    if (data[at] == '#') {
      while (at < data.size() && data[at] != '\n') ++at;
    } else {
      ++at;
    }
  }
  // E.g. with `at` on " 640 480" this skips the blank, reads 640 and leaves `at` on the blank
  // before 480.
  if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at]))) return false;
  value = 0;
  while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
    value = value * 10 + (data[at++] - '0');
  }
  return true;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The new descriptor 1 does not inherit O_CLOEXEC, so the tool keeps its output while the pipe's
  // originals close on exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> words = argv;
  std::vector<char*> args = ArgumentPointers(words);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed before reading so that the tool's exit ends ReadAll; reading everything before waiting
  // keeps a tool with large output from blocking on a full pipe.
  close(out[1]);
  // When the spawn fails, the result keeps its default values.
  if (rc == 0) {
    result.output = ReadAll(out[0]);
    result.status = WaitStatus(pid);
  }
  close(out[0]);
  return result;
}

bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // With PATH unset, "/usr/bin:/bin" is searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    // Empty entries, as in "a::b" or after a trailing colon, are skipped.
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(int width, int height, std::string* error) {
  // Xvfb writes its display number on descriptor 3 once it accepts connections.
  std::string number;
  // "-displayfd 3" names the descriptor on which ServerProcess waits for the ready line; 640 by
  // 480 becomes the screen "640x480x24".
  std::unique_ptr<ServerProcess> server =
      ServerProcess::Start({"Xvfb", "-displayfd", "3", "-screen", "0",
                            std::to_string(width) + "x" + std::to_string(height) + "x24",
                            "-nolisten", "tcp", "-noreset"},
                           {}, &number, error);
  if (!server) return nullptr;
  if (number.empty()) {
    *error = "Xvfb ended without opening a display";
    return nullptr;
  }
  // A ready line of "99" becomes the display name ":99".
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(std::move(server), ":" + number));
}

std::optional<Screenshot> TakeScreenshot() {
  // `import` reads the display from this process's DISPLAY, since RunTool passes environ
  // unchanged.
  const ToolResult shot = RunTool({"import", "-window", "root", "-depth", "8", "ppm:-"});
  if (shot.status != 0 || shot.output.compare(0, 2, "P6") != 0) return std::nullopt;
  size_t at = 2;
  Screenshot screen;
  int maxValue = 0;
  if (!PpmNumber(shot.output, at, screen.width) || !PpmNumber(shot.output, at, screen.height) ||
      !PpmNumber(shot.output, at, maxValue) || maxValue > 255) {
    return std::nullopt;
  }
  ++at;  // the one blank after the header
  // Three bytes per pixel: 640 by 480 needs 921600 bytes after the header.
  const size_t size = static_cast<size_t>(screen.width) * screen.height * 3;
  if (shot.output.size() < at + size) return std::nullopt;
  screen.rgb.assign(shot.output.begin() + static_cast<std::ptrdiff_t>(at),
                    shot.output.begin() + static_cast<std::ptrdiff_t>(at + size));
  return screen;
}

double FilledShare(const Screenshot& before, const Screenshot& after, const ScreenRect& rect) {
  // Only what both screens show of the rect counts.
  const int right = std::min({rect.x + rect.width, before.width, after.width});
  const int bottom = std::min({rect.y + rect.height, before.height, after.height});
  int last = -1;
  // Columns run left to right, and each stops at its first pixel whose summed channel difference
  // exceeds 60, so `last` ends as the rightmost changed column.
  for (int x = std::max(rect.x, 0); x < right; ++x) {
    for (int y = std::max(rect.y, 0); y < bottom; ++y) {
      const uint8_t* a = before.At(x, y);
      const uint8_t* b = after.At(x, y);
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) {
        last = x;
        break;
      }
    }
  }
  // E.g. rect.x 10, width 100 and rightmost changed column 59 give (59 + 1 - 10) / 100 = 0.5; -1
  // means nothing changed.
  return last < 0 ? -1 : static_cast<double>(last + 1 - rect.x) / rect.width;
}

bool SaveScreenshot(const std::string& pngPath) {
  // `import` picks the file format from the path's extension.
  return RunTool({"import", "-window", "root", pngPath}).status == 0;
}

}  // namespace tavo::test
