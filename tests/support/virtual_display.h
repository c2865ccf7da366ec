#pragma once
// An X display of a test's own, and the tools that look at it and act on it as a
// user would. Xvfb is started race-free: it reports its display number once it
// accepts connections, so nothing waits for a guessed time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/server_process.h"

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

  // ":<number>", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  VirtualDisplay(std::unique_ptr<ServerProcess> server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}
  std::unique_ptr<ServerProcess> server_;
  std::string name_;
};

// The screen of the display named by DISPLAY, as 8-bit RGB.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  bool Holds(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};
std::optional<Screenshot> TakeScreenshot();

// A rectangle on the screen, in pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the rightmost column of `rect` that differs from `before` lies, as a share
// of the rect's width; -1 when none differs. Theme-independent: it compares a bar
// with itself when it was empty.
double FilledShare(const Screenshot& before, const Screenshot& after, const ScreenRect& rect);

// Saves the screen of DISPLAY as a PNG file; false when it could not.
bool SaveScreenshot(const std::string& pngPath);

}  // namespace tavo::test
