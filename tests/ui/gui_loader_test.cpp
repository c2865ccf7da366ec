// Finding and loading the GUI module, and the ways it fails without harming the
// caller: no module, a file that is not one, a module of another build, no display.
#include "ui/gui_loader.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace tavo {
namespace {

using test::ScopedEnv;
using test::TempDir;

// For a program at D/name, the first candidate is D/tavo-gui.so and the second is the parent of D
// plus lib/name/tavo-gui.so. For example, /opt/tavo/bin/tavo-datasetup gives
// /opt/tavo/bin/tavo-gui.so and then /opt/tavo/lib/tavo-datasetup/tavo-gui.so. A program at the
// root has an empty parent, so it gets /lib/tavo-datasetup/tavo-gui.so. An empty program path
// gives no candidates at all.
TEST(GuiModuleCandidatesTest, BesideTheProgramThenInItsLibraryDirectory) {
  struct Case {
    std::string program;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/opt/tavo/bin/tavo-datasetup",
       {"/opt/tavo/bin/tavo-gui.so", "/opt/tavo/lib/tavo-datasetup/tavo-gui.so"}},
      {"/usr/bin/tavo-datasetup", {"/usr/bin/tavo-gui.so", "/usr/lib/tavo-datasetup/tavo-gui.so"}},
      {"/tavo-datasetup", {"/tavo-gui.so", "/lib/tavo-datasetup/tavo-gui.so"}},
      {"", {}},
  };
  // Streaming the program path names the failing case in the test output.
  for (const Case& c : cases) {
    EXPECT_EQ(GuiModuleCandidates(c.program), c.expected) << c.program;
  }
}

// Each case must return nullptr and fill the error. Only the error's start is compared, so the
// loader's own reason after "cannot load the GUI module X: " is left free.
TEST(GuiLoaderTest, FailsWithAReasonWhenTheModuleCannotBeHad) {
  TempDir dir;
  // The file exists but is not a shared object. It is listed before the working TAVO_GUI_MODULE,
  // so a pass shows that the loader stops at the first existing file instead of falling through to
  // the next one.
  const std::string garbage = dir.Write("broken/tavo-gui.so", "not a shared object");
  const std::string missing1 = dir.Sub("a/tavo-gui.so");
  const std::string missing2 = dir.Sub("b/tavo-gui.so");
  struct Case {
    const char* what;
    std::vector<std::string> candidates;
    std::string expected;  // the error's beginning
  };
  // The not-found message lists each candidate's directory, joined by ", ". The stale module
  // exports only tavo_gui_create_front_end_v0, so it is rejected by the missing v2 entry's name.
  const Case cases[] = {
      {"no candidate exists",
       {missing1, missing2},
       "the GUI module tavo-gui.so was not found (looked in " + dir.Sub("a") + ", " + dir.Sub("b") +
           ")"},
      {"the program's file is unknown", {}, "the GUI module tavo-gui.so was not found"},
      {"the first existing file is taken",
       {missing1, garbage, TAVO_GUI_MODULE},
       "cannot load the GUI module " + garbage + ": "},
      {"a module of another build",
       {TAVO_STALE_GUI_MODULE},
       std::string(TAVO_STALE_GUI_MODULE) +
           " is not a GUI module of this program (it has no tavo_gui_create_front_end_v2)"},
  };
  PosixFileSystem fs;
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(LoadGuiFrontEndFrom(c.candidates, fs, &error), nullptr) << c.what;
    EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.what << ": " << error;
  }
}

// Both DISPLAY and WAYLAND_DISPLAY are cleared so that the toolkit has no display of either kind.
// The second attempt must give exactly the same error as the first.
TEST(GuiLoaderTest, WithoutADisplayTheBuiltModuleRefusesAndKeepsRefusing) {
  ScopedEnv env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  PosixFileSystem fs;
  // Found by the program's own rule: this test program lies beside bin/.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    EXPECT_EQ(LoadGuiFrontEnd(fs, &error), nullptr);
    EXPECT_EQ(error,
              "the desktop cannot be used: Unable to initialize GTK+, is DISPLAY set properly?");
  }
}

TEST(GuiLoaderTest, TheProgramItselfNeedsNoToolkitLibrary) {
  const test::ToolResult ldd =
      test::RunTool({"ldd", std::string(TAVO_BIN_DIR) + "/tavo-datasetup"});
  ASSERT_EQ(ldd.status, 0);
  // Finding libc first shows that ldd really listed dependencies, so the checks that follow cannot
  // pass on empty output.
  ASSERT_NE(ldd.output.find("libc.so"), std::string::npos) << ldd.output;
  for (const char* library : {"libwx_", "libgtk-", "libgdk-", "libX11"}) {
    EXPECT_EQ(ldd.output.find(library), std::string::npos) << library << " in\n" << ldd.output;
  }
}

}  // namespace
}  // namespace tavo
