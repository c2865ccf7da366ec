// Files and directories that only their owner may see: FileSystem's kCreatePrivate
// and CreatePrivateDirectory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

// Keeps the permission bits plus setuid, setgid and sticky; lstat reads a link's own mode rather
// than its target's.
mode_t PermissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  PosixFileSystem fs;
};

TEST_F(PrivateFilesTest, PrivateDirectoryIsNewOwnerOnlyAndUnique) {
  // The same prefix twice must still give two different directories, so the name is made unique
  // beyond the prefix.
  const std::string first = fs.CreatePrivateDirectory(dir.path(), "job-");
  const std::string second = fs.CreatePrivateDirectory(dir.path(), "job-");
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  EXPECT_NE(first, second);
  EXPECT_EQ(DirectoryOf(first), dir.path());
  EXPECT_EQ(FileNameOf(first).rfind("job-", 0), 0u);
  EXPECT_TRUE(fs.DirectoryExists(first));
  EXPECT_EQ(PermissionsOf(first), 0700u);
}

TEST_F(PrivateFilesTest, PrivateDirectoryInAMissingParentFails) {
  EXPECT_EQ(fs.CreatePrivateDirectory(dir.Sub("missing"), "job-"), "");
  // An empty string signals failure, and the cause is left in LastError.
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(PrivateFilesTest, PrivateFileIsNewAndOwnerOnly) {
  const std::string path = dir.Sub("secret.txt");
  auto file = fs.Open(path, OpenMode::kCreatePrivate);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("abc", 3));
  // Resetting closes the file, so its content is written before it is read back.
  file.reset();
  EXPECT_EQ(test::TempDir::Read(path), "abc");
  EXPECT_EQ(PermissionsOf(path), 0600u);
}

TEST_F(PrivateFilesTest, PrivateFileRefusesAnExistingNameOrLink) {
  const std::string existing = dir.Write("there.txt", "kept");
  // kCreatePrivate only creates: an existing file is refused with EEXIST and keeps its content.
  EXPECT_EQ(fs.Open(existing, OpenMode::kCreatePrivate), nullptr);
  EXPECT_EQ(LastError::Code(), EEXIST);
  EXPECT_EQ(test::TempDir::Read(existing), "kept");

  const std::string link = dir.Sub("link.txt");
  ASSERT_EQ(symlink(dir.Sub("target.txt").c_str(), link.c_str()), 0);
  // A dangling link at the name is also refused, and the link's target is not created.
  EXPECT_EQ(fs.Open(link, OpenMode::kCreatePrivate), nullptr);
  EXPECT_FALSE(fs.FileExists(dir.Sub("target.txt")));
}

}  // namespace
}  // namespace tavo
