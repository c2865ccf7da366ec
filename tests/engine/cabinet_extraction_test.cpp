#include "engine/cabinet_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "support/lock_holder.h"
#include "support/medium.h"

namespace tavo {
namespace {

class ExtractionTest : public test::MediumFixture {
 protected:
  ExtractionTest() {
    helper.statusWindow = &install.t.window;
    helper.extractMode = true;
  }
  bool Extract(const std::string& cabinet) {
    return helper.IterateCabinetForInstall(medium + "/" + cabinet);
  }
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    for (const DirEntry& entry : install.t.fs.FindFiles(dir, "*")) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> ProgressPaths() const {
    std::vector<std::string> paths;
    for (const auto& [phase, info] : install.t.window.progress) paths.push_back(info.path);
    return paths;
  }
};

TEST_F(ExtractionTest, WritesFilesIntoTheProductDirectoryAndReportsEach) {
  MakeCabinet("A.CAB", {{"data/sub/new.txt", "new"},
                        {"empty.txt", ""},
                        {"DATA/a.mdb", "m1"},
                        {"data/b.Mdb", "m2"},
                        {"data/c.mdb.bak", "b"}});
  install.t.dir.Write("product/data/a.mdb", "old");
  helper.filesToInstall = 4;
  ASSERT_TRUE(Extract("A.CAB"));
  const std::string product = install.productDir();
  EXPECT_EQ(ProductFile("data/sub/new.txt"), "new");
  EXPECT_EQ(ProductFile("data/a.mdb"), "m1");  // the file of another case is replaced
  EXPECT_FALSE(install.t.fs.FileExists(product + "empty.txt"));
  EXPECT_EQ(helper.filesDone, 4);
  EXPECT_EQ(ProgressPaths(),
            (std::vector<std::string>{product + "data/sub/new.txt", product + "DATA/a.mdb",
                                      product + "data/b.Mdb", product + "data/c.mdb.bak"}));
  EXPECT_EQ(install.t.window.progress.back().second.filesTotal, 4);
  EXPECT_EQ(install.t.window.progress.back().second.filesDone, 4);
  EXPECT_EQ(helper.extractedMdbFiles,
            (std::vector<std::string>{product + "data/a.mdb", product + "data/b.Mdb"}));
  EXPECT_FALSE(helper.rebootNeeded);
}

TEST_F(ExtractionTest, ASilentRunShowsNoProgress) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}});
  helper.silent = true;
  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_TRUE(install.t.window.progress.empty());
  EXPECT_EQ(helper.filesDone, 1);
}

TEST_F(ExtractionTest, AReadOnlyFileNotInUseIsReplaced) {
  MakeCabinet("A.CAB", {{"data/r.txt", "new"}});
  const std::string path = install.t.dir.Write("product/data/r.txt", "old");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_EQ(ProductFile("data/r.txt"), "new");
  EXPECT_FALSE(helper.rebootNeeded);
}

TEST_F(ExtractionTest, ATargetLinkedToAFileElsewhereIsReplacedNotWrittenThrough) {
  MakeCabinet("A.CAB", {{"data/r.txt", "new"}});
  const std::string elsewhere = install.t.dir.Write("elsewhere/r.txt", "keep");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0444), 0);
  install.t.fs.CreateDirectories(install.productDir() + "data");
  ASSERT_EQ(symlink(elsewhere.c_str(), (install.productDir() + "data/r.txt").c_str()), 0);
  ASSERT_TRUE(Extract("A.CAB")) << LastError::Text();
  EXPECT_EQ(ProductFile("data/r.txt"), "new");
  EXPECT_EQ(test::TempDir::Read(elsewhere), "keep");
  EXPECT_EQ(install.t.fs.Permissions(elsewhere), 0444u);
  EXPECT_FALSE(helper.rebootNeeded);
}

TEST_F(ExtractionTest, ADirectoryLinkedOutsideTheProductStopsTheCabinetThere) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}, {"data/sub/b.txt", "b"}, {"c.txt", "c"}});
  const std::string elsewhere = install.t.dir.Sub("elsewhere");
  install.t.fs.CreateDirectories(elsewhere);
  ASSERT_EQ(symlink(elsewhere.c_str(), (install.productDir() + "data").c_str()), 0);
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_EQ(LastError::Text(),
            "target outside the product directory: " + install.productDir() + "data/sub/b.txt");
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(ProductFile("a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.txt"));
  EXPECT_EQ(helper.filesDone, 1);
  EXPECT_FALSE(helper.abortRequested);
}

TEST_F(ExtractionTest, CancelStopsAfterTheCurrentFileAndEveryLaterCallbackAborts) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  install.t.window.cancelAtFile = 2;
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_TRUE(helper.abortRequested);
  EXPECT_EQ(ProductFile("a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "b.txt"));
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.txt"));

  MakeCabinet("B.CAB", {{"d.txt", "d"}});
  EXPECT_FALSE(Extract("B.CAB"));
  EXPECT_EQ(LastError::Code(), kErrorCancelled);
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "d.txt"));
}

TEST_F(ExtractionTest, ALockedFileIsReplacedAtTheNextRestart) {
  MakeCabinet("A.CAB", {{"data/l.mdb", "new content"}, {"data/m.txt", "next"}});
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  test::LockHolder holder(test::LockKind::kFcntlWrite, locked);
  ASSERT_TRUE(holder.WaitUntilHeld());

  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_TRUE(helper.rebootNeeded);
  EXPECT_EQ(ProductFile("data/L.MDB"), "old content");
  EXPECT_EQ(ProductFile("data/m.txt"), "next");  // the run goes on
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"REBOOT, LOCKED FILE :" + install.productDir() +
                                                  "data/l.mdb<_"}));

  std::vector<PendingRename> pending;
  ASSERT_EQ(ReadPendingRenames(*install.t.registry, pending), kRegOk);
  ASSERT_EQ(pending.size(), 1u);
  const std::string waiting = PendingRenamePath(pending[0].source);
  EXPECT_EQ(PendingRenamePath(pending[0].target), locked);
  EXPECT_EQ(DirectoryOf(waiting), DirectoryOf(locked));
  EXPECT_EQ(test::TempDir::Read(waiting), "new content");
}

// A run killed between writing a locked file's new content and scheduling it left
// the waiting file behind; the next run into that directory removes it, but not one
// that is scheduled.
TEST_F(ExtractionTest, AWaitingFileThatNothingSchedulesIsRemoved) {
  MakeCabinet("A.CAB", {{"data/m.txt", "next"}});
  const std::string abandoned = install.t.dir.Write("product/data/~waiting0123abcd.tmp", "new c");
  const std::string scheduled = install.t.dir.Write("product/data/~waiting89abcdef.tmp", "new");
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  ASSERT_TRUE(install.t.restart.ScheduleReplace(scheduled, locked));

  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_EQ(Names(install.productDir() + "data"),
            (std::vector<std::string>{"L.MDB", "m.txt", "~waiting89abcdef.tmp"}));
}

TEST_F(ExtractionTest, AReplacementWaitsForTheWholeCabinet) {
  std::string noise(200000, '\0');
  uint32_t seed = 7;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::string cabinet =
      MakeCabinet("A.CAB", {{"data/l.mdb", "new content"}, {"data/z.bin", noise}});
  ASSERT_EQ(truncate(cabinet.c_str(), 100000), 0);  // the second file's data is cut off
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  test::LockHolder holder(test::LockKind::kFcntlWrite, locked);
  ASSERT_TRUE(holder.WaitUntilHeld());

  EXPECT_FALSE(Extract("A.CAB"));
  // Its waiting file is gone with the cabinet: nothing waits for a restart.
  EXPECT_FALSE(helper.rebootNeeded);
  std::vector<PendingRename> pending;
  ASSERT_EQ(ReadPendingRenames(*install.t.registry, pending), kRegOk);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(Names(install.productDir() + "data"), std::vector<std::string>{"L.MDB"});
  EXPECT_EQ(ProductFile("data/L.MDB"), "old content");
}

TEST(CabExistsInDirTest, AnswersForDirectoryAndFile) {
  test::TempDir dir;
  PosixFileSystem fs;
  dir.Write("cd1/HS2.CAB", "x");
  fs.CreateDirectories(dir.Sub("cd1/SUB.CAB"));
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "hs2.cab"), 1);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1") + "//", "HS2.CAB"), 1);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "SUB.CAB"), 0);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "OTHER.CAB"), 0);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd9"), "HS2.CAB"), -1);
}

class DiscPromptTest : public test::MediumFixture {
 protected:
  DiscPromptTest() { helper.statusWindow = &install.t.window; }
  CabFileInfo Cabinet(int disk) {
    CabFileInfo info;
    info.name = "HS2._.DE.CAB";
    info.disk = disk;
    return info;
  }
  std::string Disc(const std::string& name) {
    const std::string dir = install.t.dir.Sub(name);
    install.t.fs.CreateDirectories(dir);
    return dir;
  }
  // The found texts have no line end: the next text continues the line.
  std::string Log() const { return install.LogText(); }
};

TEST_F(DiscPromptTest, TheNextDiscIsFoundBesideTheLastOne) {
  helper.sourceDir = Disc("media/CD1");
  MakeCabinet("hs2._.de.cab", {{"a.txt", "a"}}, Disc("media/CD2"));
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), 0);
  EXPECT_EQ(helper.sourceDir, install.t.dir.Sub("media/CD2"));
  EXPECT_TRUE(install.t.ui.directoryPrompts.empty());
  EXPECT_EQ(Log(), "DISK 2;OK 1   ;\n");
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), 0);  // now in sourceDir itself
  EXPECT_EQ(Log(), "DISK 2;OK 1   ;DISK 2;OK 1   ;\n");
}

TEST_F(DiscPromptTest, ASilentRunNeverAsks) {
  helper.silent = true;
  helper.sourceDir = Disc("media/CD1");
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), -4);
  EXPECT_TRUE(install.t.ui.directoryPrompts.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(DiscPromptTest, TheUserIsAskedForTheDisc) {
  helper.sourceDir = Disc("media/DATA");
  const std::string third = Disc("other/third");
  MakeCabinet("HS2._.DE.CAB", {{"a.txt", "a"}}, third);
  install.t.ui.directoryAnswers = {third + "/"};
  EXPECT_EQ(helper.PromptForDisk(Cabinet(3)), 0);
  ASSERT_EQ(install.t.ui.directoryPrompts.size(), 1u);
  EXPECT_EQ(install.t.ui.directoryPrompts[0].title, "Setup : CD 3 ");
  EXPECT_EQ(install.t.ui.directoryPrompts[0].startDir, install.t.dir.Sub("media/DATA"));
  EXPECT_EQ(install.t.ui.directoryPrompts[0].fileName, "HS2._.DE.CAB");
  EXPECT_EQ(helper.sourceDir, third);
  EXPECT_EQ(Log(), "DISK 3;OK 3   ;" + third + "/HS2._.DE.CAB<__\n");
}

TEST_F(DiscPromptTest, AChosenDirectoryWithoutTheCabinetIsNoAnswer) {
  helper.sourceDir = Disc("media/DATA");
  const std::string wrong = Disc("other/wrong");
  install.t.ui.directoryAnswers = {wrong};
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), -4);
  EXPECT_EQ(helper.sourceDir, wrong);
  EXPECT_EQ(Log(), "");
}

TEST_F(DiscPromptTest, ACancelledPromptIsLogged) {
  helper.sourceDir = Disc("media/DATA");
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), -3);
  EXPECT_EQ(Log(), "DISK 2;CANCEL ;" + install.t.dir.Sub("media/DATA") + "/HS2._.DE.CAB<__\n");
}

}  // namespace
}  // namespace tavo
