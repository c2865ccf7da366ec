#include "platform/product_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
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

  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir.Sub(sub))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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
  EXPECT_EQ(Names("product/Data"), (std::vector<std::string>{"Old.txt", "link.txt"}));
}

// On a file system that makes files without a name, as the tests' do, a pending file
// has no name in its directory until it is committed; a commit that is refused, or a
// file dropped uncommitted, leaves the directory as it was.
TEST_F(ProductTreeTest, APendingFileTakesItsTargetsNameOnlyWhenCommitted) {
  ASSERT_EQ(chmod(dir.Sub("product/Data/Old.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo(dir.Sub("product/Data/fifo").c_str(), 0666), 0);
  const struct {
    std::string path;
    bool commit;          // false: dropped without a commit
    std::string written;  // what takes the content, below product/Data; empty: nothing
  } cases[] = {
      {"data/new.txt", true, "new.txt"},
      {"DATA/OLD.TXT", true, "Old.txt"},    // read-only, spelled otherwise
      {"data/link.txt", true, "link.txt"},  // the link is replaced, not written through
      {"data/fifo", true, ""},
      {"data/dropped.txt", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> before = Names("product/Data");
    std::unique_ptr<PendingFile> file = tree->CreatePending(c.path, "~t");
    ASSERT_TRUE(file) << LastError::Text();
    ASSERT_TRUE(file->Write(c.path.data(), c.path.size()));
    EXPECT_EQ(Names("product/Data"), before);
    if (c.commit) {
      EXPECT_EQ(file->Commit(), !c.written.empty()) << LastError::Text();
    }
    file.reset();
    if (!c.written.empty()) {
      if (!std::count(before.begin(), before.end(), c.written)) before.push_back(c.written);
      std::sort(before.begin(), before.end());
      const std::string written = dir.Sub("product/Data/" + c.written);
      EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(written)));
      EXPECT_EQ(test::TempDir::Read(written), c.path);
    }
    EXPECT_EQ(Names("product/Data"), before);
  }
  EXPECT_EQ(test::TempDir::Read(dir.Sub("elsewhere/secret.txt")), "secret");
}

// The target is looked up when the file is committed: one another process made
// meanwhile, spelled otherwise, is replaced and gets no twin; one in use is kept.
TEST_F(ProductTreeTest, APendingFileReplacesWhatWasMadeMeanwhileUnlessItIsInUse) {
  std::unique_ptr<PendingFile> file = tree->CreatePending("data/made.txt", "~t");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("ours", 4));
  dir.Write("product/Data/MADE.TXT", "theirs");
  ASSERT_TRUE(file->Commit()) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(dir.Sub("product/Data/MADE.TXT")), "ours");
  EXPECT_FALSE(stdfs::exists(dir.Sub("product/Data/made.txt")));

  const std::vector<std::string> before = Names("product/Data");
  test::LockHolder holder(test::LockKind::kFcntlWrite, dir.Sub("product/Data/Old.txt"));
  ASSERT_TRUE(holder.WaitUntilHeld());
  file = tree->CreatePending("data/old.txt", "~t");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("new", 3));
  EXPECT_FALSE(file->Commit());
  EXPECT_EQ(LastError::Code(), EBUSY);
  file.reset();
  EXPECT_EQ(test::TempDir::Read(dir.Sub("product/Data/Old.txt")), "old");
  EXPECT_EQ(Names("product/Data"), before);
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
  const struct {
    std::string path;
    TreeEntry kind;
    std::optional<uint64_t> size;  // FileSize's answer
  } cases[] = {
      {"data/old.txt", TreeEntry::kFile, 3},
      {"DATA/OLD.TXT", TreeEntry::kFile, 3},
      {"data/link.txt", TreeEntry::kLink, std::nullopt},
      {"data/fifo", TreeEntry::kOther, std::nullopt},
      {"data", TreeEntry::kOther, std::nullopt},
      {"data/none.txt", TreeEntry::kMissing, std::nullopt},
      {"none/none.txt", TreeEntry::kMissing, std::nullopt},
  };
  for (const auto& c : cases) {
    TreeEntry kind = TreeEntry::kMissing;
    EXPECT_TRUE(tree->Inspect(c.path, kind)) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(tree->FileSize(c.path), c.size) << c.path;
  }
  EXPECT_FALSE(tree->Open("data/fifo", OpenMode::kAppend));  // would block without the check
  EXPECT_EQ(LastError::Text(), "not a regular file: " + dir.Sub("product/Data/fifo"));
}

// The tree answers for names it found missing from what it keeps of the directory;
// a file another process makes meanwhile, spelled otherwise, is still the one written.
TEST_F(ProductTreeTest, AFileMadeByAnotherProcessAfterALookIsFoundInAnyCase) {
  TreeEntry kind = TreeEntry::kFile;
  ASSERT_TRUE(tree->Inspect("data/new.txt", kind));
  ASSERT_EQ(kind, TreeEntry::kMissing);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(dir.Write("product/Data/NEW.TXT", "theirs").empty() ? 1 : 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(tree->Inspect("data/new.txt", kind));
  EXPECT_EQ(kind, TreeEntry::kFile);
  EXPECT_EQ(tree->FileSize("data/new.txt"), 6u);
  ASSERT_TRUE(Write("data/new.txt", "ours")) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(dir.Sub("product/Data/NEW.TXT")), "ours");
  EXPECT_FALSE(stdfs::exists(dir.Sub("product/Data/new.txt")));
}

// Of names equal but for case, the one spelled as asked is written; else the first
// in byte order.
TEST_F(ProductTreeTest, TheNameAsSpelledWinsOverItsTwins) {
  dir.Write("product/Twins/b.txt", "");
  dir.Write("product/Twins/B.TXT", "");
  const std::pair<std::string, std::string> cases[] = {
      {"twins/b.txt", "b.txt"}, {"twins/B.TXT", "B.TXT"}, {"twins/B.txt", "B.TXT"}};
  for (const auto& [path, written] : cases) {
    ASSERT_TRUE(Write(path, path)) << path;
    EXPECT_EQ(test::TempDir::Read(dir.Sub("product/Twins/" + written)), path);
  }
}

// The source is tried as named first; one spelled otherwise on disk is still found.
TEST_F(ProductTreeTest, ReplaceFindsASourceSpelledOtherwise) {
  dir.Write("product/Data/Made.tmp", "new");
  ASSERT_TRUE(tree->Replace("data/MADE.TMP", "data/old.txt")) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(dir.Sub("product/Data/Old.txt")), "new");
  EXPECT_FALSE(stdfs::exists(dir.Sub("product/Data/Made.tmp")));
  TreeEntry kind = TreeEntry::kFile;
  ASSERT_TRUE(tree->Inspect("data/made.tmp", kind));
  EXPECT_EQ(kind, TreeEntry::kMissing);
}

}  // namespace
}  // namespace tavo
