// A data update on a product directory whose file system fills up part-way: the
// product directory is a small tmpfs in a mount namespace of this test's own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using Demo = test::DemoInstallation;
using test::ProgramResult;
using test::Shell;
using test::TempDir;

// Two releases of the same two cabinets. The second replaces a large file by one of
// the same size, which the space check counts as nothing; its new copy must still
// fit beside the old one until it takes its place.
constexpr const char* kRelease = R"(<medium>
  <cab name="SLP._.DE.CAB" disk="1" version="@DATE@">
    <file name="data\slp\de\service-plans.txt">Service plans of @DATE@</file>
  </cab>
  <cab name="WI.K.DE.CAB" disk="1" version="@DATE@">
    <file name="data\wi\k\de\pictures.bin" size="400000"/>
    <file name="data\wi\k\de\manual.txt">Workshop manual of @DATE@</file>
  </cab>
  <control name="control.xml"><root><init version="35"/></root></control>
</medium>)";

constexpr const char* kFirstDate = "2010-06-15 06:00:00";
constexpr const char* kSecondDate = "2011-06-15 06:00:00";
constexpr const char* kFileSystemSize = "size=1m";
// What the filler leaves free: room for the small files, not for the large one.
constexpr uint64_t kLeftFree = 100 * 1024;

std::string Replaced(std::string text, const std::string& date) {
  for (size_t at; (at = text.find("@DATE@")) != std::string::npos;) text.replace(at, 6, date);
  return text;
}

uint64_t FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// name -> version of every entry of config.xml, in document order.
std::vector<std::pair<std::string, std::string>> Recorded(const std::string& config) {
  pugi::xml_document document;
  std::vector<std::pair<std::string, std::string>> entries;
  if (!document.load_string(config.c_str())) return {{"not well-formed", config}};
  for (const pugi::xpath_node& cab : document.select_nodes("/root/cabfiles/cab")) {
    entries.emplace_back(cab.node().attribute("name").value(),
                         cab.node().attribute("version").value());
  }
  return entries;
}

std::vector<std::string> TemporaryFilesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  }
  return found;
}

// Mounts small file systems that only this process and what it starts see; they go
// with the test.
class PrivateMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.created());
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of our own here (" << std::strerror(errno)
                   << "); it needs root or CAP_SYS_ADMIN";
    }
  }

  // The temporary directory can go only when nothing is mounted in it.
  void TearDown() override {
    for (const std::string& path : mounted_) umount2(path.c_str(), MNT_DETACH);
  }

  // Puts a small file system in place of the directory `path`, holding what it held.
  void MountSmall(const std::string& path) {
    const std::string kept = path + "-before";
    ASSERT_TRUE(Shell("mv " + QuoteArgument(path) + " " + QuoteArgument(kept) + " && mkdir " +
                      QuoteArgument(path)));
    ASSERT_EQ(mount("tavo-full-disk", path.c_str(), "tmpfs", 0, kFileSystemSize), 0)
        << std::strerror(errno);
    mounted_.push_back(path);
    ASSERT_TRUE(Shell("cp -a " + QuoteArgument(kept) + "/. " + QuoteArgument(path)));
  }

  // Fills the file system of `dir` but for `leftFree` bytes; answers the filler.
  std::string Fill(const std::string& dir, uint64_t leftFree) {
    const std::string filler = dir + "/filler";
    const uint64_t free = FreeBytes(dir);
    EXPECT_GT(free, leftFree + 4096);
    EXPECT_TRUE(Shell("head -c " + std::to_string(free - leftFree) + " /dev/zero > " +
                      QuoteArgument(filler)));
    return filler;
  }

  TempDir dir_;
  Demo demo_{dir_};
  std::vector<std::string> mounted_;
};

class FullDiskTest : public PrivateMountTest {
 protected:
  void SetUp() override {
    PrivateMountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MountSmall(demo_.Product());
  }

  // Writes a release's medium and answers its name.
  std::string Release(const std::string& name, const std::string& date) {
    const std::string description = dir_.Write(name + ".xml", Replaced(kRelease, date));
    EXPECT_TRUE(demo_.BuildMedium(name, {"--description", description}));
    return name;
  }

  std::string ProductFile(const std::string& relative) const {
    return TempDir::Read(demo_.Product() + "/" + relative);
  }
};

TEST_F(FullDiskTest, AFullDiskEndsTheRunKeepsWhatWasCompleteAndARunAfterwardsCompletes) {
  // The demo installation holds one of its own, left by an update before ours.
  const std::vector<std::string> temporaryBefore = TemporaryFilesBelow(demo_.Product());
  const std::string first = Release("first", kFirstDate);
  const std::string second = Release("second", kSecondDate);
  ASSERT_EQ(demo_.Setup(first).status, 0);
  const std::string pictures = ProductFile("data/wi/k/de/pictures.bin");
  ASSERT_EQ(pictures.size(), 400000u);

  const std::string filler = Fill(demo_.Product(), kLeftFree);
  ASSERT_FALSE(HasFailure());

  const ProgramResult full = demo_.Setup(second);
  EXPECT_EQ(full.status, 4) << full.err;
  EXPECT_EQ(demo_.ResultText(second), "error[No space left on device]: reboot=false");
  EXPECT_EQ(TempDir::Read(demo_.Disc1(second) + "/_dropserrorlevel.txt"), "4");
  // The cabinet before the full disk is in and recorded; the one it stopped keeps
  // its earlier files and its earlier record.
  EXPECT_EQ(ProductFile("data/slp/de/service-plans.txt"),
            std::string("Service plans of ") + kSecondDate);
  EXPECT_EQ(ProductFile("data/wi/k/de/pictures.bin"), pictures);
  EXPECT_EQ(ProductFile("data/wi/k/de/manual.txt"),
            std::string("Workshop manual of ") + kFirstDate);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Recorded(ProductFile("config.xml")),
            (Entries{{"SLP._.DE.CAB", kSecondDate}, {"WI.K.DE.CAB", kFirstDate}}));
  EXPECT_EQ(TemporaryFilesBelow(demo_.Product()), temporaryBefore);

  ASSERT_TRUE(std::filesystem::remove(filler));
  const ProgramResult after = demo_.Setup(second);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(demo_.ResultText(second), "ok: reboot=false");
  EXPECT_EQ(ProductFile("data/wi/k/de/manual.txt"),
            std::string("Workshop manual of ") + kSecondDate);
  EXPECT_EQ(ProductFile("data/wi/k/de/pictures.bin").size(), 400000u);
  EXPECT_EQ(Recorded(ProductFile("config.xml")),
            (Entries{{"SLP._.DE.CAB", kSecondDate}, {"WI.K.DE.CAB", kSecondDate}}));
  EXPECT_EQ(TemporaryFilesBelow(demo_.Product()), temporaryBefore);
}

// The settings store on a file system with no room left (its WAL files included).
class FullStoreDiskTest : public PrivateMountTest {
 protected:
  void SetUp() override {
    PrivateMountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string dir = dir_.Sub("store-fs");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    MountSmall(dir);
    ASSERT_TRUE(Shell("cp -a " + QuoteArgument(demo_.Store()) + "* " + QuoteArgument(dir)));
    store_ = dir + "/registry.db";
    Fill(dir, 0);
    ASSERT_EQ(FreeBytes(dir), 0u);
  }

  std::string StoreEnvironment() const { return "TAVO_REGISTRY=" + QuoteArgument(store_); }

  std::string store_;
};

TEST_F(FullStoreDiskTest, ARunOpensTheStoreWithoutWritingAndAChangeThatDoesNotFitSaysWhy) {
  const ProgramResult run = demo_.Setup("medium", {"/S", "/D"}, StoreEnvironment());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(demo_.ResultText(), "ok: reboot=false");
  // The control file's values are written as they always were, failing quietly but
  // for the line that says why.
  const std::string log = demo_.Log();
  EXPECT_NE(log.find("Registry: HKNV\\TavoWin\\DataUpdate\\LastMedium not written: no space left "
                     "on device for the settings store\r\n"),
            std::string::npos)
      << log;

  const ProgramResult added =
      test::RunProgram(StoreEnvironment(), "tavo-reg",
                       {"add", "HKLM\\Software\\Norvent AG\\TavoWin\\Setup", "/v", "Dealer", "/d",
                        std::string(4000, 'x'), "/f"},
                       dir_.Sub("reg-stderr.txt"));
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(added.err,
            "ERROR: The registry store cannot take the change: no space left on device.\n");
}

}  // namespace
}  // namespace tavo
