#pragma once
// An X display of a test's own, and the tools that look at it and act on it as a
// user would. Xvfb is started race-free: it reports its display number once it
// accepts connections, so nothing waits for a guessed time.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo::test {

struct ToolResult {
  int status = -1;  // exit status; -1 when it could not run or died of a signal
  std::string output;
};

// Runs `argv` (the program searched on PATH, no shell) with this process's
// environment and answers its exit status and standard output.
ToolResult RunTool(const std::vector<std::string>& argv);

bool ProgramOnPath(const std::string& program);

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `width` x `height` at 24 bits on a free display
  // number; nullptr with `error` set when it cannot.
  static std::unique_ptr<VirtualDisplay> Start(int width, int height, std::string* error);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":<number>", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  VirtualDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_;
  std::string name_;
};

// The screen of the display named by DISPLAY, as 8-bit RGB.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
std::optional<Screenshot> TakeScreenshot();
// Saves the screen of DISPLAY as a PNG file; false when it could not.
bool SaveScreenshot(const std::string& pngPath);

}  // namespace tavo::test
