/*
 * Runs PosixPlatform against real registry stores in temporary directories, with TAVO_REGISTRY
 * naming the store file. MakeStore creates a store holding one string value, and InstallType reads
 * it back, so each test can see which writes reached the store. The tests cover writing to an
 * existing store, refusing to create a missing one, and read-only snapshots that leave the store's
 * directory untouched and remove their copy. They also cover commits left by a killed writer and
 * replacements scheduled for a restart.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

// A store as tavo-reg makes it, with one value.
std::string MakeStore(const std::string& file) {
  // kCreate makes the file and the key path. EXPECT is used instead of ASSERT because ASSERT
  // cannot appear in a function that returns a value; the path is returned so callers can pass it
  // straight to env.Set.
  std::string error;
  auto store = OpenSqliteRegistry(file, &error, StoreOpening::kCreate);
  EXPECT_NE(store, nullptr) << error;
  auto key = store->CreateKey("Software\\Norvent AG\\TavoWin", reg_access::kAllAccess,
                              RegView::k32);
  EXPECT_NE(key, nullptr);
  EXPECT_EQ(key->SetValue("InstallType", RegType::kString, RegStringData("1")), kRegOk);
  return file;
}

std::string InstallType(Registry& registry) {
  auto key =
      registry.OpenKey("Software\\Norvent AG\\TavoWin", reg_access::kRead, RegView::k32);
  // Sentinel strings instead of a failure, so a mismatch shows which step was missing.
  if (!key) return "<no key>";
  RegValue value;
  if (key->QueryValue("InstallType", value) != kRegOk) return "<no value>";
  return RegDataToString(value.data);
}

TEST(PosixPlatform, OpensTheStoreNamedByTheEnvironment) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", MakeStore(dir.Sub("var/registry.db")));
  PosixPlatform platform;
  ASSERT_TRUE(platform.StoreExists());
  std::string error;
  ASSERT_TRUE(platform.OpenStore(StoreOpening::kExisting, &error)) << error;
  EXPECT_EQ(InstallType(platform.Get().registry), "1");
  auto key = platform.Get().registry.OpenKey("Software\\Norvent AG\\TavoWin",
                                             reg_access::kAllAccess, RegView::k32);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->SetValue("InstallType", RegType::kString, RegStringData("2")), kRegOk);

  // A second platform on the same store sees what the first wrote.
  PosixPlatform second;
  // A new connection sees the value set through the first platform while that platform is still
  // open.
  ASSERT_TRUE(second.OpenStore(StoreOpening::kExisting, &error)) << error;
  EXPECT_EQ(InstallType(second.Get().registry), "2");
}

TEST(PosixPlatform, NeverCreatesAMissingStore) {
  for (const StoreOpening how : {StoreOpening::kExisting, StoreOpening::kSnapshot}) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.Set("TAVO_REGISTRY", dir.Sub("var/lib/tavo/registry.db"));
    PosixPlatform platform;
    EXPECT_FALSE(platform.StoreExists());
    std::string error;
    EXPECT_FALSE(platform.OpenStore(how, &error));
    EXPECT_NE(error.find("registry.db: it does not exist"), std::string::npos) << error;
    // Not even the parent directories may have been created.
    EXPECT_FALSE(std::filesystem::exists(dir.Sub("var"))) << static_cast<int>(how);
  }
}

TEST(PosixPlatform, ASnapshotLeavesTheStoresDirectoryAsItWas) {
  for (const bool readOnlyDirectory : {false, true}) {
    test::TempDir dir;
    test::ScopedEnv env;
    const std::string store = MakeStore(dir.Sub("var/registry.db"));
    env.Set("TAVO_REGISTRY", store);
    env.Set("TMPDIR", dir.Sub("tmp"));
    std::filesystem::create_directories(dir.Sub("tmp"));
    if (readOnlyDirectory) {
      // With the directory read-only, nothing can be created beside the store, yet the snapshot
      // must still open, and no entry in the directory may change.
      ASSERT_EQ(chmod(dir.Sub("var").c_str(), 0555), 0);
    }
    const auto before = test::TreeSnapshot(dir.Sub("var"));

    PosixPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.OpenStore(StoreOpening::kSnapshot, &error)) << error;
    EXPECT_EQ(InstallType(platform.Get().registry), "1");
    EXPECT_FALSE(platform.Get().registry.Writable());

    EXPECT_EQ(test::ChangedPaths(before, test::TreeSnapshot(dir.Sub("var"))),
              std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(dir.Sub("tmp"))) << "the copy is removed";
    // Restores write permission so TempDir can remove the tree.
    chmod(dir.Sub("var").c_str(), 0755);
  }
}

TEST(PosixPlatform, ASnapshotHoldsWhatAKilledWriterCommitted) {
  test::TempDir dir;
  test::ScopedEnv env;
  const std::string store = MakeStore(dir.Sub("registry.db"));
  env.Set("TAVO_REGISTRY", store);
  // A writer that ends without closing leaves its commits in the log only.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child writes through its own connection and leaves by _exit, which skips destructors, so
  // the store is never closed; the exit status tells the parent whether the write succeeded.
  if (child == 0) {
    std::string error;
    auto writer = OpenSqliteRegistry(store, &error, StoreOpening::kExisting);
    auto key = writer ? writer->OpenKey("Software\\Norvent AG\\TavoWin",
                                        reg_access::kAllAccess, RegView::k32)
                      : nullptr;
    _exit(key && key->SetValue("InstallType", RegType::kString, RegStringData("3")) == kRegOk
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  PosixPlatform platform;
  std::string error;
  ASSERT_TRUE(platform.OpenStore(StoreOpening::kSnapshot, &error)) << error;
  // The snapshot must include commits that reached only the log, not just the main file.
  EXPECT_EQ(InstallType(platform.Get().registry), "3");
}

TEST(PosixPlatform, RecordsReplacementsAtRestartInItsStore) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("TAVO_REGISTRY", MakeStore(dir.Sub("var/registry.db")));
  std::string error;
  PosixPlatform platform;
  ASSERT_TRUE(platform.OpenStore(StoreOpening::kExisting, &error)) << error;
  const std::string target = dir.Write("product/a.dat", "old");
  const std::string temp = dir.Write("product/tmp", "new");
  // ScheduleReplace stores the rename instead of doing it, and a snapshot on a second platform
  // reads it back.
  ASSERT_TRUE(platform.Get().restart.ScheduleReplace(temp, target));

  PosixPlatform second;
  ASSERT_TRUE(second.OpenStore(StoreOpening::kSnapshot, &error)) << error;
  std::vector<PendingRename> renames;
  ASSERT_EQ(ReadPendingRenames(second.Get().registry, renames), kRegOk);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(PendingRenamePath(renames[0].source), temp);
  EXPECT_EQ(PendingRenamePath(renames[0].target), target);
}

TEST(PosixPlatform, FailsWithAReasonWhenTheStoreCannotBeOpened) {
  test::TempDir dir;
  test::ScopedEnv env;
  // The file exists but is not a database, so both ways of opening must fail with a reason that
  // names the file.
  env.Set("TAVO_REGISTRY", dir.Write("registry.db", "this is not a database file at all"));
  for (const StoreOpening how : {StoreOpening::kExisting, StoreOpening::kSnapshot}) {
    PosixPlatform platform;
    std::string error;
    EXPECT_FALSE(platform.OpenStore(how, &error));
    EXPECT_NE(error.find("registry.db"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tavo
