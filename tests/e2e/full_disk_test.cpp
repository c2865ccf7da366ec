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

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.created());
    // Only this process and what it starts see the mount, and it goes with them.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of our own here (" << std::strerror(errno)
                   << "); it needs root or CAP_SYS_ADMIN";
    }
    const std::string product = demo_.Product();
    const std::string kept = dir_.Sub("product-before");
    ASSERT_TRUE(Shell("mv " + QuoteArgument(product) + " " + QuoteArgument(kept) + " && mkdir " +
                      QuoteArgument(product)));
    ASSERT_EQ(mount("tavo-full-disk", product.c_str(), "tmpfs", 0, kFileSystemSize), 0)
        << std::strerror(errno);
    mounted_ = true;
    ASSERT_TRUE(Shell("cp -a " + QuoteArgument(kept) + "/. " + QuoteArgument(product)));
  }

  // The temporary directory can go only when nothing is mounted in it.
  void TearDown() override {
    if (mounted_) umount2(demo_.Product().c_str(), MNT_DETACH);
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

  TempDir dir_;
  Demo demo_{dir_};
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AFullDiskEndsTheRunKeepsWhatWasCompleteAndARunAfterwardsCompletes) {
  // The demo installation holds one of its own, left by an update before ours.
  const std::vector<std::string> temporaryBefore = TemporaryFilesBelow(demo_.Product());
  const std::string first = Release("first", kFirstDate);
  const std::string second = Release("second", kSecondDate);
  ASSERT_EQ(demo_.Setup(first).status, 0);
  const std::string pictures = ProductFile("data/wi/k/de/pictures.bin");
  ASSERT_EQ(pictures.size(), 400000u);

  const std::string filler = demo_.Product() + "/filler";
  const uint64_t free = FreeBytes(demo_.Product());
  ASSERT_GT(free, kLeftFree + 4096);
  ASSERT_TRUE(Shell("head -c " + std::to_string(free - kLeftFree) + " /dev/zero > " +
                    QuoteArgument(filler)));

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

}  // namespace
}  // namespace tavo
