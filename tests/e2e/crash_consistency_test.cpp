// Silent runs of the demo killed with SIGKILL part-way, each followed by a run to
// the end: after it the installation must be the one an uninterrupted run makes.
// A preloaded library counts the calls that write, rename, link, sync, close or remove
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

#include "platform/md5.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/cabinet_packing.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/stored_installation.h"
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

// The variables that load the counting library into a run, with `dir`/tmp as its
// TMPDIR.
std::string KillPointEnvironment(const TempDir& dir) {
  // A program built with AddressSanitizer wants its runtime first; the counting
  // library is plain C and goes ahead of it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::filesystem::create_directories(dir.Sub("tmp"));
  return "ASAN_OPTIONS=" +
         QuoteArgument(std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0") +
         " LD_PRELOAD=" + QuoteArgument(TAVO_KILL_POINT_SHIM) +
         " TMPDIR=" + QuoteArgument(dir.Sub("tmp"));
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  CrashConsistencyTest() : shim_(KillPointEnvironment(dir_)) {}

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

// A server installation (data version 50) whose medium brings one Jet database, with
// stand-ins for the SQL Server tools: the package tool copies the database it is
// given into server/, which is what "imported" means here.
class PendingImportTest : public test::StoredInstallationTest {
 protected:
  static constexpr const char* kTool = R"SH(#!/bin/sh
prev=
for a in "$@"; do
  if [ "$prev" = /CommandFile ]; then
    mdb=$(sed -n 's/.*"Data Source=\([^;]*\);Provider=Microsoft.Jet.*/\1/p' "$a")
    [ -f "$mdb" ] || exit 3
    cp "$mdb" '@SERVER@/' || exit 4
  fi
  prev=$a
done
exit 0
)SH";
  static constexpr const char* kJetData = "the dealer's vehicle data";

  PendingImportTest() : shim_(KillPointEnvironment(dir_)) {
    std::unique_ptr<Registry> store = Store();
    SetConfiguration(*store, "A-1-50-4096-3");
    store
        ->CreateKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup",
                    reg_access::kAllAccess, RegView::k64)
        ->SetValue("SQLPath", RegType::kString, RegStringData(dir_.Sub("sql")));
    store
        ->CreateKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\SSIS\\Setup\\DTSPath",
                    reg_access::kAllAccess, RegView::k32)
        ->SetValue("", RegType::kString, RegStringData(dir_.Sub("dts")));
    std::string tool = kTool;
    tool.replace(tool.find("@SERVER@"), 8, dir_.Sub("server"));
    for (const char* path : {"sql/bin/sqlcmd", "dts/bin/dtexec"}) {
      std::filesystem::permissions(dir_.Write(path, tool), std::filesystem::perms::owner_all);
    }
    const std::string credentials =
        dir_.Write("etc/credentials.conf", "SqlAdminPassword=pw1\nDatabasePasswords.ipsvret=pw2\n");
    std::filesystem::permissions(
        credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    dir_.Write("product/datasetup/ipsvret.dtsx", "package");
    dir_.Write("product/datasetup/ipsvret_index.sql", "script");
    const std::string digests =
        dir_.Write("etc/digests.md5", Md5Hex("package") + "  ipsvret.dtsx\n" + Md5Hex("script") +
                                          "  ipsvret_index.sql\n");
    std::filesystem::create_directories(product_ + "/sqlserverdata/mdfs");
    environment_ = "TAVO_CREDENTIALS=" + QuoteArgument(credentials) +
                   " TAVO_DIGESTS=" + QuoteArgument(digests);

    EXPECT_TRUE(test::PackCabinet(dir_.Sub("cabsrc"), medium_ + "/KDS.A.DE.CAB",
                                  {{"data/IPSVRET.MDB", kJetData}}));
    dir_.Write("medium/setup.xml",
               R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"/></setup>)");
    dir_.Write("medium/control.xml", R"(<root><init version="50" title="Data update"/></root>)");
  }

  ProgramResult Setup(const std::string& environment) {
    return Run({"/S", "/D", medium_}, shim_ + " " + environment_ + " " + environment);
  }
  std::string ResultText() const { return TempDir::Read(medium_ + "/_dropserrortext.txt"); }
  // What is wrong with the import after a run; empty when it is complete.
  std::string ImportProblems() const {
    std::string problems;
    if (TempDir::Read(dir_.Sub("server/IPSVRET.MDB")) != kJetData)
      problems += "  the database is not in the server\n";
    if (Exists(product_ + "/data/IPSVRET.MDB")) problems += "  the MDB file is still there\n";
    if (!Exists(product_ + "/sqlserverdata/mdfs/IPSVRET.txt")) problems += "  no import marker\n";
    if (Exists(product_ + "/data/pendingImports.xml"))
      problems += "  the list of pending imports is still there\n";
    if (TempDir::Read(product_ + "/config.xml").find("KDS.A.DE.CAB") == std::string::npos)
      problems += "  the cabinet is not recorded\n";
    return problems;
  }
  bool Snapshot(const std::string& to) {
    return Shell("rm -rf " + QuoteArgument(to) + " && mkdir -p " + QuoteArgument(to) +
                 " && cp -a " + QuoteArgument(product_) + " " + QuoteArgument(dir_.Sub("var")) +
                 " " + QuoteArgument(to));
  }
  bool Restore(const std::string& from) {
    return Shell("rm -rf " + QuoteArgument(product_) + " " + QuoteArgument(dir_.Sub("var")) + " " +
                 QuoteArgument(dir_.Sub("server")) + " && mkdir " +
                 QuoteArgument(dir_.Sub("server")) + " && cp -a " +
                 QuoteArgument(from + "/product") + " " + QuoteArgument(from + "/var") + " " +
                 QuoteArgument(dir_.path()));
  }

  std::string shim_;
  std::string environment_;
};

// A run killed after the cabinet is recorded and before its database is imported
// leaves nothing that extracts the cabinet again: the next run must import it from
// the list the killed run kept.
TEST_F(PendingImportTest, ARunKilledBetweenExtractionAndImportIsCompletedByTheNextRun) {
  const std::string pristine = dir_.Sub("pristine");
  ASSERT_TRUE(Snapshot(pristine));
  ASSERT_TRUE(Restore(pristine));

  const std::string tracePath = dir_.Sub("trace.txt");
  const ProgramResult whole = Setup("TAVO_KILL_TRACE=" + QuoteArgument(tracePath));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(ResultText(), kOkResult);
  ASSERT_EQ(ImportProblems(), "") << Log();

  // From the first write of the database's file to the last change of it or of the
  // list of pending imports.
  const std::vector<std::string> calls = SplitNonEmpty(TempDir::Read(tracePath), "\n");
  size_t first = 0;
  size_t last = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const bool database = calls[i].find("data/IPSVRET.MDB") != std::string::npos;
    if (database && first == 0) first = i + 1;
    if (database || calls[i].find("pendingImports.xml") != std::string::npos) last = i + 1;
  }
  ASSERT_GT(last, first) << "the counting library never saw the database's file";

  size_t tried = 0;
  std::ostringstream failures;
  for (size_t point = first; point <= last; ++point) {
    ASSERT_TRUE(Restore(pristine));
    const ProgramResult killed = Setup("TAVO_KILL_AT=" + std::to_string(point));
    if (killed.status != 137 && killed.status != -1) {
      failures << "kill point " << point << " (" << calls[point - 1]
               << ") was never reached: status " << killed.status << "\n";
      continue;
    }
    ++tried;
    const ProgramResult rerun = Setup("");
    std::string problems = ImportProblems();
    if (rerun.status != 0)
      problems += "  the re-run ended with " + std::to_string(rerun.status) + "\n";
    if (ResultText() != kOkResult) problems += "  result: " + ResultText() + "\n";
    if (!problems.empty()) {
      failures << "kill point " << point << " (" << calls[point - 1] << "):\n" << problems;
    }
  }
  std::cout << "kill points between extraction and import: " << tried << " of " << last - first + 1
            << "\n";
  EXPECT_GT(tried, 0u);
  EXPECT_EQ(failures.str(), "");
}

}  // namespace
}  // namespace tavo
