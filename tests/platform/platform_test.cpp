#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

TEST(PosixPlatform, OpensTheStoreNamedByTheEnvironment) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", dir.Sub("var/registry.db"));
  std::string error;
  auto platform = PosixPlatform::Create(&error);
  ASSERT_NE(platform, nullptr) << error;
  Platform& services = platform->Get();

  auto key = services.registry.CreateKey("Software\\Norvent AG\\TavoWin", reg_access::kAllAccess,
                                         RegView::k32);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->SetValue("InstallType", RegType::kString, RegStringData("1")), kRegOk);
  EXPECT_TRUE(services.fs.FileExists(dir.Sub("VAR/REGISTRY.DB")));

  // A second platform on the same store sees what the first wrote.
  auto second = PosixPlatform::Create(&error);
  ASSERT_NE(second, nullptr) << error;
  auto reread = second->Get().registry.OpenKey("Software\\Norvent AG\\TavoWin", reg_access::kRead,
                                               RegView::k32);
  ASSERT_NE(reread, nullptr);
  RegValue value;
  ASSERT_EQ(reread->QueryValue("InstallType", value), kRegOk);
  EXPECT_EQ(RegDataToString(value.data), "1");
}

TEST(PosixPlatform, RecordsReplacementsAtRestartInItsStore) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", dir.Sub("var/registry.db"));
  std::string error;
  auto platform = PosixPlatform::Create(&error);
  ASSERT_NE(platform, nullptr) << error;
  const std::string target = dir.Write("product/a.dat", "old");
  const std::string temp = dir.Write("product/tmp", "new");
  ASSERT_TRUE(platform->Get().restart.ScheduleReplace(temp, target));

  auto second = PosixPlatform::Create(&error);
  ASSERT_NE(second, nullptr) << error;
  std::vector<PendingRename> renames;
  ASSERT_EQ(ReadPendingRenames(second->Get().registry, renames), kRegOk);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(PendingRenamePath(renames[0].source), temp);
  EXPECT_EQ(PendingRenamePath(renames[0].target), target);
}

TEST(PosixPlatform, FailsWithAReasonWhenTheStoreCannotBeOpened) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", dir.Write("registry.db", "this is not a database file at all"));
  std::string error;
  EXPECT_EQ(PosixPlatform::Create(&error), nullptr);
  EXPECT_NE(error.find("registry.db"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavo
