// Runs of the built program on one installation at the same time: one proceeds, the
// others change nothing and end at once, naming the lock and the run that holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "support/demo_installation.h"
#include "support/held_run.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::Shell;
using test::TempDir;

constexpr int kInUse = 5;
constexpr int kTries = 20;
constexpr int kCabinets = 6;

class OneRunAtATimeTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::string& disc, const std::string& errName,
                    std::vector<std::string> flags = {"/S", "/D"}) const {
    flags.push_back(disc);
    return test::RunProgram(demo_.Environment() + " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= TMPDIR=" +
                                QuoteArgument(dir_.Sub("tmp")),
                            "tavo-datasetup", flags, dir_.Sub(errName));
  }
  std::string LockFile() const { return demo_.Store() + ".lock"; }

  TempDir dir_;
  DemoInstallation demo_{dir_};
};

TEST_F(OneRunAtATimeTest, ASecondRunChangesNothingAndNamesTheRunThatHoldsTheInstallation) {
  ASSERT_TRUE(demo_.created());
  std::filesystem::create_directories(dir_.Sub("tmp"));
  // What the first run's caller will read must stay as that run leaves it.
  const std::string disc = demo_.Disc1();
  dir_.Write("demo/medium/CD1/_dropserrortext.txt", "first run's text");
  dir_.Write("demo/medium/CD1/_dropserrorlevel.txt", "first run's level");
  dir_.Write("demo/registry.db.lock", "");
  const size_t logSize = demo_.LogSize();
  const auto files = demo_.DataFiles();
  const auto entries = demo_.ConfigEntries();

  test::LockHolder first(test::LockKind::kFcntlWrite, LockFile());
  ASSERT_TRUE(first.WaitUntilHeld());
  const ProgramResult second = Run(disc, "second.txt");
  EXPECT_EQ(second.status, kInUse);
  EXPECT_NE(second.err.find("5;error["), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(LockFile()), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("process " + std::to_string(first.pid())), std::string::npos)
      << second.err;
  EXPECT_EQ(TempDir::Read(disc + "/_dropserrortext.txt"), "first run's text");
  EXPECT_EQ(TempDir::Read(disc + "/_dropserrorlevel.txt"), "first run's level");
  EXPECT_EQ(demo_.LogSize(), logSize);
  EXPECT_EQ(demo_.DataFiles(), files);
  EXPECT_EQ(demo_.ConfigEntries(), entries);

  // A plan reads only; it takes no lock.
  EXPECT_EQ(Run(disc, "plan.txt", {"--plan"}).status, 0);

  // The kernel drops the lock of a process that ends, however it ends.
  first.Release();
  EXPECT_EQ(Run(disc, "third.txt").status, 0);
  EXPECT_EQ(demo_.ResultText(), "ok: reboot=false");
}

// The pid of the process that holds a write lock on `file`, once one does within a
// minute; -1 otherwise.
pid_t WaitForLockHolder(const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool asked = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0;
    if (fd >= 0) close(fd);
    if (asked && probe.l_type != F_UNLCK) return probe.l_pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// A run that waits for a busy settings store already holds the installation: a run
// started meanwhile refuses at once instead of waiting beside it.
TEST_F(OneRunAtATimeTest, ARunWaitingForTheStoreHoldsTheInstallation) {
  ASSERT_TRUE(demo_.created());
  std::filesystem::create_directories(dir_.Sub("tmp"));
  const std::string disc = demo_.Disc1();
  test::LockHolder storeUser(test::LockKind::kFcntlWrite, demo_.Store());
  ASSERT_TRUE(storeUser.WaitUntilHeld());
  std::future<ProgramResult> first =
      std::async(std::launch::async, [&] { return Run(disc, "first.txt"); });
  const pid_t holder = WaitForLockHolder(LockFile());
  EXPECT_GT(holder, 0) << "no run took the installation while the store was busy";

  const ProgramResult second = Run(disc, "second.txt");
  EXPECT_EQ(second.status, kInUse) << second.err;
  EXPECT_NE(second.err.find("process " + std::to_string(holder)), std::string::npos)
      << second.err;

  storeUser.Release();
  EXPECT_EQ(first.get().status, 0);
  EXPECT_EQ(demo_.ResultText(), "ok: reboot=false");
}

// Splits a generated medium into one medium per run, each with cabinets of its own
// and a control file that holds the run once its cabinets are recorded.
class RacingRunsTest : public OneRunAtATimeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.created());
    ASSERT_TRUE(demo_.BuildMedium(
        "generated",
        {"--generate", "--cabinets", std::to_string(kCabinets), "--files", "5", "--size", "512"}));
    std::filesystem::create_directories(dir_.Sub("tmp"));
    ASSERT_TRUE(
        Shell("cp -a " + QuoteArgument(demo_.Root()) + " " + QuoteArgument(dir_.Sub("pristine"))));
  }

  // The discs of `runs` media; media[k] gets every cabinet i with i % runs == k.
  std::vector<std::string> SplitMedium(int runs, std::vector<std::set<std::string>>& cabinets) {
    pugi::xml_document list;
    list.load_file((demo_.Disc1("generated") + "/setup.xml").c_str());
    std::vector<std::string> discs;
    cabinets.assign(runs, {});
    for (int k = 0; k < runs; ++k) {
      const std::string disc = dir_.Sub("split" + std::to_string(runs) + "-" + std::to_string(k));
      std::filesystem::create_directories(disc);
      pugi::xml_document own;
      pugi::xml_node root = own.append_child("setup");
      int i = 0;
      for (pugi::xml_node cab : list.child("setup").children("cab")) {
        if (i++ % runs != k) continue;
        const std::string name = cab.attribute("name").value();
        std::filesystem::copy_file(demo_.Disc1("generated") + "/" + name, disc + "/" + name);
        root.append_copy(cab);
        cabinets[k].insert(name);
      }
      own.save_file((disc + "/setup.xml").c_str());
      dir_.Write(std::filesystem::relative(disc, dir_.path()).string() + "/control.xml",
                 hold_.ControlXml());
      discs.push_back(disc);
    }
    return discs;
  }

  bool Restore() const {
    return Shell("rm -rf " + QuoteArgument(demo_.Root()) + " && cp -a " +
                 QuoteArgument(dir_.Sub("pristine")) + " " + QuoteArgument(demo_.Root()));
  }

  // `runs` runs started at once, `tries` times over: exactly one proceeds, and
  // config.xml holds every cabinet of that one and none of the others'.
  void Race(int runs) {
    std::vector<std::set<std::string>> cabinets;
    const std::vector<std::string> discs = SplitMedium(runs, cabinets);
    std::set<std::string> before;
    for (const auto& [name, version] : demo_.ConfigEntries()) before.insert(name);
    for (int attempt = 0; attempt < kTries; ++attempt) {
      SCOPED_TRACE("try " + std::to_string(attempt) + " of " + std::to_string(runs) + " runs");
      ASSERT_TRUE(Restore());
      // What each run's caller read last time; a refused run leaves it alone.
      for (const std::string& disc : discs) {
        dir_.Write(std::filesystem::relative(disc + "/_dropserrortext.txt", dir_.path()).string(),
                   "earlier");
      }
      std::vector<std::future<ProgramResult>> started;
      for (int k = 0; k < runs; ++k) {
        started.push_back(std::async(std::launch::async, [this, &discs, k] {
          return Run(discs[k], "race" + std::to_string(k) + ".txt");
        }));
      }
      const std::optional<test::HeldPids> held = hold_.WaitUntilHeld();
      ASSERT_TRUE(held.has_value()) << "no run got as far as its stage command";
      const auto found = std::find(discs.begin(), discs.end(), held->directory);
      ASSERT_NE(found, discs.end()) << held->directory;
      const int proceeding = static_cast<int>(found - discs.begin());
      // The others end while the one that proceeds is still held.
      std::vector<ProgramResult> results(runs);
      for (int k = 0; k < runs; ++k) {
        if (k != proceeding) results[k] = started[k].get();
      }
      hold_.Release();
      results[proceeding] = started[proceeding].get();
      EXPECT_EQ(results[proceeding].status, 0) << results[proceeding].err;
      for (int k = 0; k < runs; ++k) {
        if (k == proceeding) continue;
        EXPECT_EQ(results[k].status, kInUse) << results[k].err;
        EXPECT_NE(results[k].err.find("5;error["), std::string::npos);
        EXPECT_NE(results[k].err.find("process " + std::to_string(held->run)), std::string::npos)
            << results[k].err;
        EXPECT_EQ(TempDir::Read(discs[k] + "/_dropserrortext.txt"), "earlier");
      }
      EXPECT_EQ(TempDir::Read(discs[proceeding] + "/_dropserrortext.txt"), "ok: reboot=false");
      std::set<std::string> expected = before;
      expected.insert(cabinets[proceeding].begin(), cabinets[proceeding].end());
      std::set<std::string> recorded;
      for (const auto& [name, version] : demo_.ConfigEntries()) recorded.insert(name);
      EXPECT_EQ(recorded, expected);
    }
  }

  test::RunHold hold_{dir_};
};

TEST_F(RacingRunsTest, OfTwoRunsStartedAtOnceExactlyOneProceeds) { Race(2); }

TEST_F(RacingRunsTest, OfThreeRunsStartedAtOnceExactlyOneProceeds) { Race(3); }

}  // namespace
}  // namespace tavo
