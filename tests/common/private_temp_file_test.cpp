/*
 * Checks that PrivateTempFile puts its file, with owner-only permissions, in a fresh prefix-named
 * directory under TEMP, and that both the file and the directory go when the object is destroyed.
 * The fixture points TEMP at the test's own directory, so TempEntries can show that nothing was
 * left behind. Two objects alive at once get distinct paths, and a TEMP that names no directory
 * yields an empty path.
 */
#include "common/private_temp_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

class PrivateTempFileTest : public ::testing::Test {
 protected:
  PrivateTempFileTest() { env_.Set("TEMP", t.dir.path()); }

  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    // Lists every entry the file system reports in TEMP; an empty list means no directory or file
    // remained.
    for (const DirEntry& entry : t.fs.FindFiles(t.dir.path(), "*")) names.push_back(entry.name);
    return names;
  }

  test::TestPlatform t;
  test::ScopedEnv env_;
};

TEST_F(PrivateTempFileTest, OwnerOnlyFileInOwnerOnlyDirectoryGoesWithTheObject) {
  std::string path;
  {
    const PrivateTempFile file(t.fs, t.env, "tool-", "options.txt", "secret\n");
    path = file.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(FileNameOf(path), "options.txt");
    const std::string directory = DirectoryOf(path);
    EXPECT_EQ(DirectoryOf(directory), t.dir.path());
    // rfind with start position 0 is a starts-with test on the directory name.
    EXPECT_EQ(FileNameOf(directory).rfind("tool-", 0), 0u);
    EXPECT_EQ(t.fs.Permissions(directory), std::optional<uint32_t>(0700));
    EXPECT_EQ(t.fs.Permissions(path), std::optional<uint32_t>(0600));
    EXPECT_EQ(test::TempDir::Read(path), "secret\n");
  }
  EXPECT_FALSE(t.fs.FileExists(path));
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(PrivateTempFileTest, TwoAtOnceGetDirectoriesOfTheirOwn) {
  const PrivateTempFile first(t.fs, t.env, "tool-", "options.txt", "1");
  const PrivateTempFile second(t.fs, t.env, "tool-", "options.txt", "2");
  ASSERT_FALSE(first.path().empty());
  ASSERT_FALSE(second.path().empty());
  EXPECT_NE(first.path(), second.path());
  EXPECT_EQ(test::TempDir::Read(first.path()), "1");
  EXPECT_EQ(test::TempDir::Read(second.path()), "2");
}

TEST_F(PrivateTempFileTest, MissingTempDirectoryGivesNoPath) {
  env_.Set("TEMP", t.dir.Sub("missing"));
  const PrivateTempFile file(t.fs, t.env, "tool-", "options.txt", "secret");
  EXPECT_TRUE(file.path().empty());
  EXPECT_TRUE(TempEntries().empty());
}

}  // namespace
}  // namespace tavo
