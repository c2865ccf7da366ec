/*
 * Checks PosixInstallationLock against a lock held by another process, against different spellings
 * of one installation directory, and against a symlink placed where the lock file should be. A
 * refused Acquire returns the reason as text that names the file and the holding process, and
 * leaves Held false and Tag empty. A successful Acquire returns nullopt and sets a tag that
 * follows the installation rather than the path string.
 */
#include "platform/installation_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

TEST(InstallationLockTest, ARunHeldByAnotherProcessIsRefusedWithItsName) {
  test::TempDir dir;
  const std::string file = dir.Write("registry.db.lock", "");
  // The holder reports its process id through other.pid(), and the refusal text below must contain
  // that id; WaitUntilHeld keeps Acquire from running before the lock is really taken.
  test::LockHolder other(test::LockKind::kFcntlWrite, file);
  ASSERT_TRUE(other.WaitUntilHeld());
  PosixInstallationLock lock(file);
  const std::optional<std::string> refused = lock.Acquire();
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find(file), std::string::npos) << *refused;
  EXPECT_NE(refused->find("process " + std::to_string(other.pid())), std::string::npos) << *refused;
  EXPECT_EQ(lock.Tag(), "");
  EXPECT_FALSE(lock.Held());

  // The kernel drops the lock of a process that ends, whatever it leaves behind.
  other.Release();
  // The same lock object can retry Acquire after a refusal.
  EXPECT_EQ(lock.Acquire(), std::nullopt);
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.Tag().size(), 16u);
}

TEST(InstallationLockTest, TheTagNamesTheInstallationHoweverItsPathIsSpelled) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.Sub("a"));
  std::filesystem::create_directories(dir.Sub("b"));
  std::filesystem::create_directory_symlink(dir.Sub("a"), dir.Sub("link"));
  PosixInstallationLock a(InstallationLockFile(dir.Sub("a/registry.db")));
  PosixInstallationLock b(InstallationLockFile(dir.Sub("b/registry.db")));
  // This path goes through the symlink and back up, so it reaches a's directory by a different
  // spelling; the tag must therefore come from the location reached, not from the text.
  PosixInstallationLock viaLink(InstallationLockFile(dir.Sub("link/../a/registry.db")));
  ASSERT_EQ(a.Acquire(), std::nullopt);
  ASSERT_EQ(b.Acquire(), std::nullopt);
  ASSERT_EQ(viaLink.Acquire(), std::nullopt);
  EXPECT_NE(a.Tag(), b.Tag());
  EXPECT_EQ(viaLink.Tag(), a.Tag());
}

TEST(InstallationLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  test::TempDir dir;
  const std::string elsewhere = dir.Write("elsewhere.txt", "kept");
  std::filesystem::create_symlink(elsewhere, dir.Sub("registry.db.lock"));
  PosixInstallationLock lock(dir.Sub("registry.db.lock"));
  // Acquire refuses instead of opening through the link, and the file the link points to must keep
  // its content.
  const std::optional<std::string> refused = lock.Acquire();
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find(dir.Sub("registry.db.lock")), std::string::npos) << *refused;
  EXPECT_EQ(test::TempDir::Read(elsewhere), "kept");
}

}  // namespace
}  // namespace tavo
