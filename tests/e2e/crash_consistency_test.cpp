// Silent runs of the demo killed with SIGKILL part-way, each followed by a run to
// the end: after it the installation must be the one an uninterrupted run makes.
// A preloaded library counts the calls that write, rename, sync, close or remove
// files and kills the program at the chosen one. TAVO_KILL_POINTS chooses how many
// points are tried, spread evenly over the run's calls ("all": every one); the
// default is a handful, bench/crash_points.sh tries them all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using Demo = test::DemoInstallation;
using test::ProgramResult;
using test::Shell;
using test::TempDir;

constexpr size_t kDefaultKillPoints = 12;
constexpr const char* kOkResult = "ok: reboot=false";

// What a run leaves that counts: every file below the demo directory (the setup
// log and the demo's own stage log only by name, as every run adds to them) and the
// settings the store holds.
struct Outcome {
  std::map<std::string, std::string> files;
  std::string settings;
};

bool IsLogOnlyByName(const std::string& relative) {
  return relative == "product/Log/TavoDataLog.log" || relative == "product/Log/demo-stages.txt";
}

// The store's files change with every open; its settings are compared instead.
bool IsStoreFile(const std::string& relative) { return relative.rfind("registry.db", 0) == 0; }

Outcome OutcomeOf(const Demo& demo, const std::string& scratch) {
  Outcome outcome;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(demo.Root())) {
    if (entry.is_directory()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), demo.Root()).string();
    if (IsStoreFile(relative)) continue;
    outcome.files[relative] = IsLogOnlyByName(relative) ? "" : TempDir::Read(entry.path());
  }
  const std::string exported = scratch + "/settings.reg";
  std::filesystem::remove(exported);
  if (Shell("TAVO_REGISTRY=" + QuoteArgument(demo.Store()) + " " +
            QuoteArgument(TAVO_BIN_DIR "/tavo-reg") + " export HKLM " + QuoteArgument(exported) +
            " /reg:64 >/dev/null")) {
    outcome.settings = TempDir::Read(exported);
  }
  return outcome;
}

// The differences between two outcomes, one per line; empty when they are equal.
std::string Differences(const Outcome& expected, const Outcome& actual) {
  std::ostringstream out;
  for (const auto& [name, content] : expected.files) {
    const auto found = actual.files.find(name);
    if (found == actual.files.end()) {
      out << "  missing: " << name << "\n";
    } else if (found->second != content) {
      out << "  differs: " << name << "\n";
    }
  }
  for (const auto& [name, content] : actual.files) {
    if (!expected.files.contains(name)) out << "  left over: " << name << "\n";
  }
  if (expected.settings != actual.settings) out << "  the store's settings differ\n";
  return out.str();
}

bool IsWellFormedConfig(const std::string& text) {
  pugi::xml_document document;
  return document.load_string(text.c_str()) && document.select_node("/root/cabfiles");
}

// The calls at which the program is killed, 1-based, spread over `total`. A spread
// ends before the last call, the program's last close, so that a run a little
// shorter than the counted one still meets every point.
std::vector<size_t> KillPoints(size_t total) {
  const char* chosen = std::getenv("TAVO_KILL_POINTS");
  const std::string wanted = chosen != nullptr ? chosen : "";
  size_t count = wanted == "all"  ? total
                 : wanted.empty() ? kDefaultKillPoints
                                  : std::strtoul(wanted.c_str(), nullptr, 10);
  if (count >= total) count = total;
  std::vector<size_t> points;
  if (count == total) {
    for (size_t point = 1; point <= total; ++point) points.push_back(point);
    return points;
  }
  for (size_t i = 0; i < count; ++i) {
    points.push_back(count == 1 ? 1 : 1 + i * (total - 2) / (count - 1));
  }
  return points;
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  CrashConsistencyTest() {
    // A program built with AddressSanitizer wants its runtime first; the counting
    // library is plain C and goes ahead of it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    shim_ = "ASAN_OPTIONS=" +
            QuoteArgument(std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0") +
            " LD_PRELOAD=" + QuoteArgument(TAVO_KILL_POINT_SHIM) +
            " TMPDIR=" + QuoteArgument(dir_.Sub("tmp"));
    std::filesystem::create_directories(dir_.Sub("tmp"));
  }

  // Puts the untouched installation and medium back in place, file dates included
  // (a cabinet's date can be its version).
  bool Restore() {
    return Shell("rm -rf " + QuoteArgument(demo_.Root()) + " && cp -a " +
                 QuoteArgument(dir_.Sub("pristine")) + " " + QuoteArgument(demo_.Root()));
  }

  ProgramResult Run(const std::string& environment) {
    return demo_.Setup("medium", {"/S", "/D"}, shim_ + " " + environment);
  }

  TempDir dir_;
  Demo demo_{dir_};
  std::string shim_;
};

TEST_F(CrashConsistencyTest, ARunKilledAnywhereIsCompletedByTheNextRun) {
  ASSERT_TRUE(demo_.created());
  ASSERT_TRUE(
      Shell("cp -a " + QuoteArgument(demo_.Root()) + " " + QuoteArgument(dir_.Sub("pristine"))));

  // The uninterrupted run, counted call by call: what every kill point is measured by.
  const std::string tracePath = dir_.Sub("trace.txt");
  const ProgramResult whole = Run("TAVO_KILL_TRACE=" + QuoteArgument(tracePath));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(demo_.ResultText(), kOkResult);
  const std::string expectedConfig = demo_.ProductFile("config.xml");
  ASSERT_TRUE(IsWellFormedConfig(expectedConfig));
  const Outcome expected = OutcomeOf(demo_, dir_.path());
  const std::vector<std::string> calls = SplitNonEmpty(TempDir::Read(tracePath), "\n");
  ASSERT_GT(calls.size(), 100u) << "the counting library saw too little of the run";

  size_t tried = 0;
  size_t converged = 0;
  // Private directories in TMPDIR outlive a killed run; the next run on the
  // installation removes them.
  size_t leftPrivateDirectories = 0;
  std::ostringstream failures;
  for (const size_t point : KillPoints(calls.size())) {
    ASSERT_TRUE(Restore());
    const ProgramResult killed = Run("TAVO_KILL_AT=" + std::to_string(point));
    // The shell reports a killed child as 128 + 9, or passes the signal on.
    if (killed.status != 137 && killed.status != -1) {
      failures << "kill point " << point << " (" << calls[point - 1]
               << ") was never reached: status " << killed.status << "\n";
      continue;
    }
    ++tried;
    const ProgramResult rerun = Run("");
    const std::string config = demo_.ProductFile("config.xml");
    std::string problems = Differences(expected, OutcomeOf(demo_, dir_.path()));
    if (rerun.status != 0)
      problems += "  the re-run ended with " + std::to_string(rerun.status) + "\n";
    if (demo_.ResultText() != kOkResult) problems += "  result: " + demo_.ResultText() + "\n";
    if (!IsWellFormedConfig(config)) problems += "  config.xml is not well-formed\n";
    if (!std::filesystem::is_empty(dir_.Sub("tmp"))) {
      ++leftPrivateDirectories;
      problems += "  a private directory is left in TMPDIR\n";
      std::filesystem::remove_all(dir_.Sub("tmp"));
      std::filesystem::create_directories(dir_.Sub("tmp"));
    }
    if (problems.empty()) {
      ++converged;
    } else {
      failures << "kill point " << point << " (" << calls[point - 1] << "):\n" << problems;
    }
  }
  std::cout << "kill points tried: " << tried << " of " << calls.size()
            << " counted calls, re-runs that converged: " << converged
            << ", killed runs that left a private directory in TMPDIR: " << leftPrivateDirectories
            << "\n";
  EXPECT_EQ(converged, tried) << failures.str();
  EXPECT_EQ(leftPrivateDirectories, 0u);
  EXPECT_EQ(failures.str(), "");
}

}  // namespace
}  // namespace tavo
