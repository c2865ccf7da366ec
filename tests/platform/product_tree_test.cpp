#include "platform/product_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

namespace stdfs = std::filesystem;

class ProductTreeTest : public ::testing::Test {
 protected:
  ProductTreeTest() {
    dir.Write("product/Data/Old.txt", "old");
    dir.Write("elsewhere/secret.txt", "secret");
    stdfs::create_symlink(dir.Sub("elsewhere"), dir.Sub("product/linked"));
    stdfs::create_symlink("Data", dir.Sub("product/inner"));
    stdfs::create_symlink(dir.Sub("elsewhere/secret.txt"), dir.Sub("product/Data/link.txt"));
    tree = fs.OpenProductTree(root);
  }

  bool Write(const std::string& path, const std::string& content) {
    std::unique_ptr<OpenFile> out = tree->Open(path, OpenMode::kWriteTruncate);
    return out && out->Write(content.data(), content.size());
  }

  test::TempDir dir;
  PosixFileSystem fs;
  const std::string root = dir.Sub("product/");
  std::unique_ptr<ProductTree> tree;
};

// Which names the tree writes through, and which it refuses without writing.
TEST_F(ProductTreeTest, WritesOnlyThroughItsOwnDirectories) {
  struct Case {
    std::string path;
    std::string written;  // where the content lands, relative to the test directory;
                          // empty when the write is refused
  };
  const std::vector<Case> cases = {
      {"data/old.txt", "product/Data/Old.txt"},  // an existing name in any case
      {"DATA/new.txt", "product/Data/new.txt"},
      {root + "data/abs.txt", "product/Data/abs.txt"},     // absolute below the root
      {"data\\x\\..\\back.txt", "product/Data/back.txt"},  // folded before lookup
      {"linked/secret.txt", ""},                           // a directory linked outside
      {"inner/old.txt", ""},  // or inside: every link of the tree is refused
      {"data/link.txt", ""},  // a link at the file's place is never written through
      {"../elsewhere/secret.txt", ""},
      {dir.Sub("elsewhere/secret.txt"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Write(c.path, "new"), !c.written.empty()) << LastError::Text();
    if (!c.written.empty()) {
      EXPECT_EQ(test::TempDir::Read(dir.Sub(c.written)), "new");
    }
  }
  EXPECT_EQ(test::TempDir::Read(dir.Sub("elsewhere/secret.txt")), "secret");
  EXPECT_EQ(
      std::distance(stdfs::directory_iterator(dir.Sub("elsewhere")), stdfs::directory_iterator()),
      1);
}

TEST_F(ProductTreeTest, ALinkedDirectoryIsNamedInTheRefusal) {
  EXPECT_FALSE(tree->CreateDirectories("linked/sub"));
  EXPECT_EQ(LastError::Text(),
            "link in the product directory, not followed: " + dir.Sub("product/linked"));
  EXPECT_FALSE(stdfs::exists(dir.Sub("elsewhere/sub")));
}

// The directory first opened is kept: a link swapped in for it later is not seen.
TEST_F(ProductTreeTest, ADirectorySwappedForALinkIsNotFollowed) {
  ASSERT_TRUE(tree->CreateDirectories("data/sub"));
  stdfs::rename(dir.Sub("product/Data"), dir.Sub("product/aside"));
  stdfs::create_symlink(dir.Sub("elsewhere"), dir.Sub("product/Data"));
  ASSERT_TRUE(Write("data/sub/a.txt", "a"));
  EXPECT_EQ(test::TempDir::Read(dir.Sub("product/aside/sub/a.txt")), "a");
  EXPECT_FALSE(stdfs::exists(dir.Sub("elsewhere/sub")));

  // A new use opens the directories again from the root and meets the link.
  tree->ForgetDirectories();
  EXPECT_FALSE(Write("data/sub/b.txt", "b"));
}

TEST_F(ProductTreeTest, ReplaceKeepsTheOldFileUntilTheNewOneTakesItsName) {
  const std::string old = dir.Sub("product/Data/Old.txt");
  ASSERT_EQ(chmod(old.c_str(), 0444), 0);
  std::unique_ptr<OpenFile> temp = tree->OpenUniqueFile("data", "~t");
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->Write("new", 3));
  const std::string tempPath = temp->Path();
  temp.reset();
  EXPECT_EQ(test::TempDir::Read(old), "old");
  ASSERT_TRUE(tree->Replace(tempPath, "data/OLD.TXT")) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(old), "new");
  EXPECT_FALSE(stdfs::exists(tempPath));
}

// A copy killed before its rename left its new file; the next copy clears it.
TEST_F(ProductTreeTest, ReplacingWithDataClearsWhatAKilledReplacementLeft) {
  const std::string old = dir.Sub("product/Data/Old.txt");
  ASSERT_EQ(chmod(old.c_str(), 0444), 0);
  std::unique_ptr<OpenFile> left = tree->OpenUniqueFile("data", ".Old.txt.");
  ASSERT_TRUE(left);
  const std::string leftPath = left->Path();
  left.reset();
  ASSERT_TRUE(ReplaceWithData(*tree, "data/Old.txt", "new")) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(old), "new");
  EXPECT_FALSE(stdfs::exists(leftPath));
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir.Sub("product/Data"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Old.txt", "link.txt"}));
}

TEST_F(ProductTreeTest, AFileInUseIsNeitherReplacedNorRemoved) {
  const std::string old = dir.Sub("product/Data/Old.txt");
  test::LockHolder holder(test::LockKind::kFcntlWrite, old);
  ASSERT_TRUE(holder.WaitUntilHeld());
  EXPECT_TRUE(tree->InUse("data/old.txt"));
  std::unique_ptr<OpenFile> temp = tree->OpenUniqueFile("data", "~t");
  ASSERT_TRUE(temp);
  EXPECT_FALSE(tree->Replace(temp->Path(), "data/old.txt"));
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_FALSE(tree->RemoveFile("data/old.txt"));
  EXPECT_EQ(test::TempDir::Read(old), "old");
}

TEST_F(ProductTreeTest, InspectTellsWhatIsThereWithoutFollowingLinks) {
  ASSERT_EQ(mkfifo(dir.Sub("product/Data/fifo").c_str(), 0666), 0);
  const std::vector<std::pair<std::string, TreeEntry>> cases = {
      {"data/old.txt", TreeEntry::kFile},     {"data/link.txt", TreeEntry::kLink},
      {"data/fifo", TreeEntry::kOther},       {"data", TreeEntry::kOther},
      {"data/none.txt", TreeEntry::kMissing}, {"none/none.txt", TreeEntry::kMissing},
  };
  for (const auto& [path, expected] : cases) {
    TreeEntry kind = TreeEntry::kMissing;
    EXPECT_TRUE(tree->Inspect(path, kind)) << path;
    EXPECT_EQ(kind, expected) << path;
  }
  EXPECT_FALSE(tree->Open("data/fifo", OpenMode::kAppend));  // would block without the check
  EXPECT_EQ(LastError::Text(), "not a regular file: " + dir.Sub("product/Data/fifo"));
}

}  // namespace
}  // namespace tavo
