#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/last_error.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs the test body in another working directory, for relative paths.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& dir)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

class FileSystemTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  PosixFileSystem fs;
};

TEST_F(FileSystemTest, CabinetIsFoundWhateverTheCaseOfItsName) {
  dir.Write("medium/hs2._.de.cab", "MSCF");
  EXPECT_TRUE(fs.FileExists(dir.Sub("medium/HS2._.DE.CAB")));
  EXPECT_TRUE(fs.FileExists(dir.Sub("MEDIUM\\HS2._.DE.CAB")));
  EXPECT_EQ(fs.Resolve(dir.Sub("Medium/HS2._.DE.CAB")), dir.Sub("medium/hs2._.de.cab"));
  EXPECT_THAT(NamesOf(fs.FindFiles(dir.Sub("MEDIUM"), "*.CAB")), ElementsAre("hs2._.de.cab"));
  EXPECT_FALSE(fs.DirectoryExists(dir.Sub("medium/HS2._.DE.CAB")));
  EXPECT_TRUE(fs.DirectoryExists(dir.Sub("MEDIUM")));
}

TEST_F(FileSystemTest, ResolveFindsEveryComponentIgnoringCase) {
  dir.Write("log/x", "1");
  const struct {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"log/x", "log/x"},
      {"Log/x", "log/x"},
      {"LOG\\X", "log/x"},
      {"Log//\\x", "log/x"},
      {"Log/./X", "log/./x"},
      {"Log/New/Sub/file.txt", "log/New/Sub/file.txt"},  // missing parts as given
      {"Other/x", "Other/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs.Resolve(dir.path() + "/" + c.given), dir.Sub(c.resolved)) << c.given;
  }
}

TEST_F(FileSystemTest, ResolveWorksOnRelativePaths) {
  dir.Write("log/x", "1");
  ScopedWorkingDirectory cwd(dir.path());
  EXPECT_EQ(fs.Resolve("Log/x"), "log/x");
  EXPECT_EQ(fs.Resolve("LOG"), "log");
  EXPECT_EQ(fs.Resolve("new\\file"), "new/file");
  EXPECT_TRUE(fs.FileExists("LOG\\X"));
  EXPECT_EQ(fs.FullPath("Log/../log/./X"), dir.Sub("log/x"));
}

TEST_F(FileSystemTest, ResolvePrefersTheExactNameThenTheSmallestMatch) {
  dir.Write("Data/a", "upper");
  dir.Write("data/a", "lower");
  EXPECT_EQ(fs.Resolve(dir.Sub("data/a")), dir.Sub("data/a"));
  EXPECT_EQ(fs.Resolve(dir.Sub("Data/a")), dir.Sub("Data/a"));
  // Neither spelling given: the first in byte order, whatever the directory order.
  EXPECT_EQ(fs.Resolve(dir.Sub("DATA/a")), dir.Sub("Data/a"));
  EXPECT_EQ(fs.Resolve(dir.Sub("dATA/A")), dir.Sub("Data/a"));
}

TEST_F(FileSystemTest, FullPathFoldsDotsAndResolves) {
  dir.Write("a/c", "1");
  EXPECT_EQ(fs.FullPath(dir.Sub("A/./b/../C")), dir.Sub("a/c"));
  EXPECT_EQ(fs.FullPath(dir.Sub("a/c/../../..")), dir.path().substr(0, dir.path().rfind('/')));
  EXPECT_EQ(fs.FullPath("/../.."), "/");
  EXPECT_EQ(fs.FullPath(""), "");
}

// Writing a file under another spelling of an existing name replaces it.
class ReplaceExistingTest : public FileSystemTest,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  bool WriteThrough(const std::string& how, const std::string& target) {
    if (how == "open") {
      auto file = fs.Open(target, OpenMode::kWriteTruncate);
      return file && file->Write("new", 3);
    }
    if (how == "atomic") return fs.WriteFileAtomic(target, "new");
    if (how == "copy") return fs.Copy(dir.Write("incoming/a.tmp", "new"), target, true);
    return fs.Rename(dir.Write("incoming/a.tmp", "new"), target);
  }
};

TEST_P(ReplaceExistingTest, OneFileNotTwo) {
  dir.Write("data/a.mdb", "old content");
  ASSERT_TRUE(WriteThrough(GetParam(), dir.Sub("DATA/A.MDB"))) << LastError::Text();
  EXPECT_THAT(NamesIn(dir.path()), ::testing::Contains("data"));
  EXPECT_THAT(NamesIn(dir.Sub("data")), ElementsAre("a.mdb"));
  EXPECT_EQ(test::TempDir::Read(dir.Sub("data/a.mdb")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.Sub("DATA")));
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceExistingTest,
                         ::testing::Values("open", "atomic", "copy", "rename"));

TEST_F(FileSystemTest, WriteFileAtomicKeepsModeAndLeavesNoTemporaryFile) {
  const std::string path = dir.Write("config.xml", "<root/>");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(fs.WriteFileAtomic(dir.Sub("CONFIG.XML"), "<root><cabfiles/></root>"));
  EXPECT_EQ(test::TempDir::Read(path), "<root><cabfiles/></root>");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("config.xml"));

  ASSERT_TRUE(fs.WriteFileAtomic(dir.Sub("new.xml"), ""));
  EXPECT_EQ(fs.FileSize(dir.Sub("NEW.XML")), 0u);
  EXPECT_FALSE(fs.WriteFileAtomic(dir.Sub("missing/x.xml"), "x"));
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("config.xml", "new.xml"));
}

TEST_F(FileSystemTest, CreateDirectoriesReusesExistingSpellings) {
  dir.Write("data/keep", "");
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("DATA\\Sub/Deep")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("data/Sub/Deep")));
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("data"));
  EXPECT_TRUE(fs.CreateDirectories(dir.Sub("data/sub/deep")));  // exists already
  EXPECT_THAT(NamesIn(dir.Sub("data")), ElementsAre("Sub", "keep"));

  EXPECT_FALSE(fs.CreateDirectories(dir.Sub("data/keep/below")));
  EXPECT_EQ(LastError::Code(), ENOTDIR);
}

TEST_F(FileSystemTest, RemoveDirectoryOnlyWhenEmpty) {
  dir.Write("full/x", "");
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("empty")));
  EXPECT_TRUE(fs.RemoveDirectory(dir.Sub("EMPTY")));
  EXPECT_FALSE(fs.DirectoryExists(dir.Sub("empty")));
  EXPECT_FALSE(fs.RemoveDirectory(dir.Sub("Full")));
  EXPECT_EQ(LastError::Code(), ENOTEMPTY);
}

TEST_F(FileSystemTest, RemoveFileReportsMissingFilesAndDirectories) {
  dir.Write("Data/X.MDB", "1");
  EXPECT_TRUE(fs.RemoveFile(dir.Sub("data/x.mdb")));
  EXPECT_FALSE(fs.FileExists(dir.Sub("data/x.mdb")));
  EXPECT_FALSE(fs.RemoveFile(dir.Sub("data/x.mdb")));
  EXPECT_EQ(LastError::Code(), kErrorFileNotFound);
  EXPECT_FALSE(fs.RemoveFile(dir.Sub("data")));
  EXPECT_EQ(LastError::Code(), EISDIR);
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesWritesUntilMadeNormal) {
  const std::string path = dir.Write("data/ro.mdb", "keep");
  ASSERT_TRUE(fs.SetReadOnly(dir.Sub("DATA/RO.MDB"), true));
  EXPECT_TRUE(fs.IsReadOnly(path));
  EXPECT_EQ(ModeOf(path) & 0222, 0u);

  EXPECT_FALSE(fs.RemoveFile(path));
  EXPECT_EQ(LastError::Code(), EACCES);
  EXPECT_EQ(fs.Open(path, OpenMode::kExclusiveWrite), nullptr);
  EXPECT_EQ(LastError::Code(), EACCES);
  EXPECT_EQ(fs.Open(path, OpenMode::kWriteTruncate), nullptr);
  EXPECT_FALSE(fs.WriteFileAtomic(path, "x"));
  EXPECT_FALSE(fs.Rename(dir.Write("other", "x"), path));
  EXPECT_FALSE(fs.Copy(dir.Sub("other"), path, true));
  EXPECT_NE(fs.Open(path, OpenMode::kRead), nullptr);
  EXPECT_EQ(test::TempDir::Read(path), "keep");

  ASSERT_TRUE(fs.SetReadOnly(path, false));
  EXPECT_FALSE(fs.IsReadOnly(path));
  EXPECT_TRUE(fs.RemoveFile(path));
}

TEST_F(FileSystemTest, CopyHonoursOverwriteAndCarriesAttributes) {
  const std::string source = dir.Write("control.xml", "<root/>");
  const std::string target = dir.Write("log/control.xml", "old");
  EXPECT_FALSE(fs.Copy(source, dir.Sub("LOG/CONTROL.XML"), false));
  EXPECT_EQ(LastError::Code(), EEXIST);
  EXPECT_EQ(test::TempDir::Read(target), "old");

  ASSERT_TRUE(fs.SetReadOnly(source, true));
  ASSERT_TRUE(fs.Copy(source, dir.Sub("Log/Copy.xml"), false));
  EXPECT_EQ(test::TempDir::Read(dir.Sub("log/Copy.xml")), "<root/>");
  EXPECT_TRUE(fs.IsReadOnly(dir.Sub("log/copy.xml")));

  EXPECT_FALSE(fs.Copy(dir.Sub("missing.xml"), target, true));
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_THAT(NamesIn(dir.Sub("log")), ElementsAre("Copy.xml", "control.xml"));
}

TEST_F(FileSystemTest, RenameMovesAndReportsMissingSource) {
  dir.Write("a.tmp", "x");
  ASSERT_TRUE(fs.Rename(dir.Sub("A.TMP"), dir.Sub("b.txt")));
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("b.txt"));
  EXPECT_FALSE(fs.Rename(dir.Sub("a.tmp"), dir.Sub("c.txt")));
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(FileSystemTest, FindFilesMatchesPatternsIgnoringCase) {
  dir.Write("m/a.cab", "12");
  dir.Write("m/B.CAB", "");
  dir.Write("m/x.cabx", "");
  dir.Write("m/readme", "");
  dir.Write("m/sub/inner.cab", "");
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.cab", {"B.CAB", "a.cab"}},
      {"*.*", {"B.CAB", "a.cab", "readme", "sub", "x.cabx"}},
      {"*", {"B.CAB", "a.cab", "readme", "sub", "x.cabx"}},
      {"?.CAB", {"B.CAB", "a.cab"}},
      {"*.cab?", {"x.cabx"}},
      {"README", {"readme"}},
      {"nothing*", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = NamesOf(fs.FindFiles(dir.Sub("M"), c.pattern));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  for (const DirEntry& entry : fs.FindFiles(dir.Sub("m"), "*")) {
    EXPECT_EQ(entry.isDirectory, entry.name == "sub") << entry.name;
    if (entry.name == "a.cab") {
      EXPECT_EQ(entry.size, 2u);
    }
  }
  EXPECT_TRUE(fs.FindFiles(dir.Sub("missing"), "*").empty());
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST(FilePattern, WildcardsIgnoreCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.cab", "HS2._.DE.CAB", true}, {"*.cab", "cab", false},
      {"*.*", "noext", true},          {"*.*", ".hidden", true},
      {"data.*", "data", true},        {"data.*", "database", false},
      {"a?c", "abc", true},            {"a?c", "ac", false},
      {"*a*b", "xxaYYb", true},        {"*a*b", "xxaYYbc", false},
      {"", "", true},                  {"", "x", false},
      {"**", "", true},                {"HS*._.??.CAB", "hs2._.de.cab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST_F(FileSystemTest, CreateUniqueFileMakesNewEmptyFiles) {
  dir.Write("data/keep", "");
  const std::string first = fs.CreateUniqueFile(dir.Sub("DATA"), "~tmp");
  const std::string second = fs.CreateUniqueFile(dir.Sub("DATA"), "~tmp");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(path.rfind(dir.Sub("data/~tmp"), 0), 0u) << path;
    EXPECT_EQ(fs.FileSize(path), 0u);
  }
  EXPECT_EQ(fs.CreateUniqueFile(dir.Sub("missing"), ""), "");
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(FileSystemTest, OpenModes) {
  const std::string log = dir.Sub("Log/TavoDataLog.log");
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("Log")));
  for (const char* line : {"one\n", "two\n"}) {
    auto file = fs.Open(dir.Sub("LOG/TavoDataLog.log"), OpenMode::kAppend);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Path(), log);
    EXPECT_TRUE(file->Write(line, 4));
    EXPECT_TRUE(file->Sync());
  }
  EXPECT_EQ(fs.ReadFile(dir.Sub("Log/tavodatalog.LOG")), "one\ntwo\n");

  auto reader = fs.Open(log, OpenMode::kRead);
  ASSERT_NE(reader, nullptr);
  char buffer[16];
  EXPECT_EQ(reader->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "one");
  EXPECT_FALSE(reader->Write("x", 1));  // opened for reading only
  EXPECT_EQ(LastError::Code(), EBADF);

  EXPECT_EQ(fs.Open(dir.Sub("missing"), OpenMode::kRead), nullptr);
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_EQ(fs.Open(dir.Sub("missing"), OpenMode::kExclusiveWrite), nullptr);
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_FALSE(fs.ReadFile(dir.Sub("missing")).has_value());

  // An exclusive open writes over the start of an existing file without truncating.
  {
    auto file = fs.Open(log, OpenMode::kExclusiveWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("ONE", 3));
  }
  EXPECT_EQ(fs.ReadFile(log), "ONE\ntwo\n");
}

TEST_F(FileSystemTest, SizeTimeSpaceAndSync) {
  const std::string path = dir.Write("data/a.mdb", "12345");
  EXPECT_EQ(fs.FileSize(dir.Sub("DATA/A.MDB")), 5u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(fs.LastWriteTime(dir.Sub("Data/a.MDB")), st.st_mtime);
  EXPECT_EQ(fs.FileSize(dir.Sub("missing")), std::nullopt);
  EXPECT_EQ(fs.LastWriteTime(dir.Sub("missing")), std::nullopt);

  const auto free = fs.FreeBytes(dir.Sub("DATA"));
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(fs.FreeBytes(dir.Sub("missing/deeper")), std::nullopt);

  EXPECT_TRUE(fs.SyncVolume(dir.Sub("Data")));
  EXPECT_FALSE(fs.SyncVolume(dir.Sub("missing")));
  EXPECT_EQ(LastError::Code(), ENOENT);
}

}  // namespace
}  // namespace tavo
