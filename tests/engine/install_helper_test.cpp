/*
 * Checks where a new helper first looks for cabinets and how the program's own path is found.
 */
#include "engine/install_helper.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

TEST(InstallHelperTest, SourceDirStartsAsTheProgramsDirectory) {
  test::TestPlatform t;
  t.system.programPath = "/media/cdrom/CD1/tavo-datasetup";
  CInstallHelper helper(t.platform, t.ui);
  // The source directory is the program path without its file name.
  EXPECT_EQ(helper.Run().SourceDir(), "/media/cdrom/CD1");
}

TEST(InstallHelperTest, ProgramPathIsThisProgramsFile) {
  const std::string path = PosixSystemInfo().ProgramPath();
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(FileNameOf(path), "engine_install_helper_test");
}

}  // namespace
}  // namespace tavo
