/*
 * Tests PosixFileSystem, which accepts backslashes as separators and matches each path component
 * against the names on disk ignoring case before it acts. Resolution prefers the exact name, else
 * the smallest case-insensitive match in byte order, else the name as given. Several tests change
 * directories behind its back and compare its answers with ResolvedByScanning, a direct search of
 * the directory. Further tests cover atomic replacement and its temporary files, unique files,
 * creating and removing directories, read-only files, symbolic links, patterns in FindFiles and
 * MatchFilePattern, open modes, and size, time and free-space queries, with failures read back
 * through LastError.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "platform/last_error.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;

// Lists the names actually on disk through std::filesystem, bypassing fs, and sorts them so that
// comparisons do not depend on directory order.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the order FindFiles gave; callers that need a fixed order sort the result.
std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
// bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs the test body in another working directory, for relative paths.
class ScopedWorkingDirectory {
 public:
  // The old working directory is saved before the change, and the destructor restores it so later
  // tests resolve relative paths as before.
  explicit ScopedWorkingDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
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
  // Backslashes are separators too, so MEDIUM\HS2._.DE.CAB reaches the same file.
  EXPECT_TRUE(fs.FileExists(dir.Sub("MEDIUM\\HS2._.DE.CAB")));
  EXPECT_EQ(fs.Resolve(dir.Sub("Medium/HS2._.DE.CAB")), dir.Sub("medium/hs2._.de.cab"));
  EXPECT_THAT(NamesOf(fs.FindFiles(dir.Sub("MEDIUM"), "*.CAB")), ElementsAre("hs2._.de.cab"));
  // A file found under another spelling is still not a directory.
  EXPECT_FALSE(fs.DirectoryExists(dir.Sub("medium/HS2._.DE.CAB")));
  EXPECT_TRUE(fs.DirectoryExists(dir.Sub("MEDIUM")));
}

TEST_F(FileSystemTest, ResolveFindsEveryComponentIgnoringCase) {
  dir.Write("log/x", "1");
  // Repeated separators of either kind collapse to one, "." components are kept, and components
  // that do not exist keep the spelling given, as "Log/New/Sub/file.txt" gives
  // "log/New/Sub/file.txt".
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
  // A relative path comes back relative, and a backslash becomes a slash even where nothing
  // exists.
  EXPECT_EQ(fs.Resolve("Log/x"), "log/x");
  EXPECT_EQ(fs.Resolve("LOG"), "log");
  EXPECT_EQ(fs.Resolve("new\\file"), "new/file");
  EXPECT_TRUE(fs.FileExists("LOG\\X"));
  // FullPath answers an absolute path, with ".." and "." folded and each component resolved.
  EXPECT_EQ(fs.FullPath("Log/../log/./X"), dir.Sub("log/x"));
}

TEST_F(FileSystemTest, ResolvePrefersTheExactNameThenTheSmallestMatch) {
  dir.Write("Data/a", "upper");
  dir.Write("data/a", "lower");
  // When both Data and data exist, the exact spelling wins.
  EXPECT_EQ(fs.Resolve(dir.Sub("data/a")), dir.Sub("data/a"));
  EXPECT_EQ(fs.Resolve(dir.Sub("Data/a")), dir.Sub("Data/a"));
  // Neither spelling given: the first in byte order, whatever the directory order.
  EXPECT_EQ(fs.Resolve(dir.Sub("DATA/a")), dir.Sub("Data/a"));
  // For dATA, 'D' (0x44) sorts before 'd' (0x64), so Data is picked; inside it A resolves to the
  // only match, a.
  EXPECT_EQ(fs.Resolve(dir.Sub("dATA/A")), dir.Sub("Data/a"));
}

// What a search of the directory answers: the name itself when it exists, else the
// smallest entry equal to it ignoring ASCII case, else the name as given.
std::string ResolvedByScanning(const std::string& dir, const std::string& name) {
  // symlink_status makes a dangling link count as an existing name.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + name))) {
    return dir + "/" + name;
  }
  std::optional<std::string> best;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string candidate = entry.path().filename().string();
    // Only ASCII letters fold; any other byte must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The four-iterator std::equal also requires both names to have the same length.
    const bool same = std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(),
                                 [&](char a, char b) { return lower(a) == lower(b); });
    // std::string's < compares bytes as unsigned char, giving the byte order Resolve is expected
    // to follow.
    if (same && (!best || candidate < *best)) best = candidate;
  }
  return dir + "/" + best.value_or(name);
}

// Exchanges two names atomically, as some tools replace directories.
void ExchangeNames(const std::string& a, const std::string& b) {
  // Unlike the helper in the cache test, a failed exchange here fails the calling test at once.
  ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a;
}

// Names made or removed by others after a directory was searched are seen by the
// next resolution in it.
TEST_F(FileSystemTest, ResolveSeesNamesOthersMakeAfterASearch) {
  const std::string data = dir.Sub("data");
  const struct {
    const char* how;
    std::function<void()> make;
  } cases[] = {
      {"write", [&] { dir.Write("data/NEW.TXT", "theirs"); }},
      {"rename into",
       [&] { std::filesystem::rename(dir.Write("NEW.TXT", "theirs"), data + "/NEW.TXT"); }},
      {"directory", [&] { std::filesystem::create_directory(data + "/NEW.TXT"); }},
      {"hard link",
       [&] { std::filesystem::create_hard_link(dir.Write("o", "theirs"), data + "/NEW.TXT"); }},
      {"symbolic link", [&] { std::filesystem::create_symlink("keep", data + "/NEW.TXT"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(data);
    dir.Write("data/keep", "");
    // Data resolves to data, and new.txt does not exist yet, so the first Resolve answers it as
    // given.
    const std::string spelled = dir.Sub("Data/new.txt");
    ASSERT_EQ(fs.Resolve(spelled), data + "/new.txt");
    ASSERT_FALSE(fs.FileExists(spelled));
    c.make();
    // Each way of making a name, whether written, renamed in, a directory or a hard or symbolic
    // link, must be seen at the next resolution.
    EXPECT_EQ(fs.Resolve(spelled), data + "/NEW.TXT");
    // The symbolic link points at keep, a file; the directory case passes through DirectoryExists.
    EXPECT_TRUE(fs.FileExists(spelled) || fs.DirectoryExists(spelled));
  }
}

TEST_F(FileSystemTest, ResolveForgetsNamesOthersRemove) {
  const std::string data = dir.Sub("data");
  const struct {
    const char* how;
    std::function<void()> remove;
    const char* resolved;  // of "data/b.txt"
  } cases[] = {
      {"unlink", [&] { std::filesystem::remove(data + "/B.txt"); }, "b.TXT"},
      {"rename away", [&] { std::filesystem::rename(data + "/B.txt", dir.Sub("gone")); }, "b.TXT"},
      {"both",
       [&] {
         std::filesystem::remove(data + "/B.txt");
         std::filesystem::remove(data + "/b.TXT");
       },
       "b.txt"},
      {"rename within", [&] { std::filesystem::rename(data + "/B.txt", data + "/c.txt"); },
       "b.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(data);
    dir.Write("data/B.txt", "1");
    dir.Write("data/b.TXT", "2");
    // 'B' sorts before 'b', so B.txt is the first answer of the two.
    ASSERT_EQ(fs.Resolve(dir.Sub("data/b.txt")), data + "/B.txt");
    c.remove();
    // Once B.txt is gone or renamed, b.TXT is the only match; with both gone the name comes back
    // as given, b.txt.
    EXPECT_EQ(fs.Resolve(dir.Sub("data/b.txt")), data + "/" + c.resolved);
  }
}

// An exchange reports one of the two names as gone although both stay.
TEST_F(FileSystemTest, ResolveKeepsBothNamesOfAnExchange) {
  dir.Write("data/X.txt", "x");
  dir.Write("data/y.txt", "y");
  ASSERT_EQ(fs.Resolve(dir.Sub("data/x.TXT")), dir.Sub("data/X.txt"));
  ASSERT_EQ(fs.Resolve(dir.Sub("data/Y.TXT")), dir.Sub("data/y.txt"));
  // After the exchange both names exist again with their contents swapped, so each must still
  // resolve to its own spelling.
  ExchangeNames(dir.Sub("data/X.txt"), dir.Sub("data/y.txt"));
  EXPECT_EQ(fs.Resolve(dir.Sub("data/x.TXT")), dir.Sub("data/X.txt"));
  EXPECT_EQ(fs.Resolve(dir.Sub("data/Y.TXT")), dir.Sub("data/y.txt"));
  EXPECT_EQ(test::TempDir::Read(dir.Sub("data/y.txt")), "x");
}

TEST_F(FileSystemTest, ResolveFollowsADirectoryReplacedAtItsPath) {
  const std::string data = dir.Sub("data");
  const struct {
    const char* how;
    std::function<void()> replace;
  } cases[] = {
      {"removed and made again",
       [&] {
         std::filesystem::remove_all(data);
         std::filesystem::create_directory(data);
       }},
      {"renamed away",
       [&] {
         std::filesystem::rename(data, dir.Sub("old"));
         std::filesystem::create_directory(data);
       }},
      {"exchanged",
       [&] {
         dir.Write("other/keep", "");
         ExchangeNames(data, dir.Sub("other"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(dir.Sub("old"));
    std::filesystem::remove_all(dir.Sub("other"));
    dir.Write("data/A.txt", "old");
    ASSERT_EQ(fs.Resolve(dir.Sub("data/a.txt")), data + "/A.txt");
    c.replace();
    // A new a.TXT is written into whatever directory now stands at data/, and must be found
    // instead of the old A.txt.
    dir.Write("data/a.TXT", "new");
    EXPECT_EQ(fs.Resolve(dir.Sub("data/a.txt")), data + "/a.TXT");
    // b.txt is in neither the old nor the new directory and comes back as given.
    EXPECT_EQ(fs.Resolve(dir.Sub("data/b.txt")), data + "/b.txt");
  }
}

TEST_F(FileSystemTest, ResolveStaysRightInManyDirectories) {
  constexpr int kDirectories = 150;
  for (int i = 0; i < kDirectories; ++i) {
    const std::string sub = "d" + std::to_string(i);
    dir.Write(sub + "/keep", "");
    // Each directory is looked up once while NEW is still missing, before any of them gets one.
    ASSERT_EQ(fs.Resolve(dir.Sub(sub + "/new")), dir.Sub(sub + "/new"));
  }
  for (int i = 0; i < kDirectories; ++i) dir.Write("d" + std::to_string(i) + "/NEW", "");
  for (int i = 0; i < kDirectories; ++i) {
    const std::string sub = "d" + std::to_string(i);
    // Every directory must now answer NEW, although all of them were looked up before NEW existed.
    EXPECT_EQ(fs.Resolve(dir.Sub(sub + "/new")), dir.Sub(sub + "/NEW"));
  }
}

// Others make, remove, rename and exchange names differing only in case while
// names are resolved; every answer is the one a search of the directory gives.
TEST_F(FileSystemTest, ResolveAgreesWithASearchWhateverOthersDo) {
  const std::string data = dir.Sub("data");
  std::filesystem::create_directory(data);
  std::vector<std::string> variants;  // every spelling of "ab.x"
  // Bit 0 chooses the case of a, bit 1 that of b, and bit 2 that of x, so bits 5 gives "Ab.X"; all
  // eight spellings are made.
  for (int bits = 0; bits < 8; ++bits) {
    variants.push_back(std::string(1, bits & 1 ? 'A' : 'a') + (bits & 2 ? 'B' : 'b') + "." +
                       (bits & 4 ? 'X' : 'x'));
  }
  // A name outside the set lets renames and exchanges move spellings in and out of it.
  variants.push_back("other");
  // A fixed seed makes each failing step repeatable.
  std::mt19937 random(20240611);
  auto pick = [&] { return data + "/" + variants[random() % variants.size()]; };
  for (int step = 0; step < 600; ++step) {
    const std::string a = pick();
    const std::string b = pick();
    // Cases 0 and 1 both write, so writing is twice as likely as each other action and keeps the
    // directory populated.
    switch (random() % 5) {
      case 0:
      case 1:
        // Write takes a path below dir, so the directory prefix and its slash are cut off.
        dir.Write(a.substr(dir.path().size() + 1), "x");
        break;
      case 2:
        std::filesystem::remove(a);
        break;
      case 3:
        // Renaming onto an existing spelling replaces it, which removes one name.
        if (std::filesystem::exists(a)) std::filesystem::rename(a, b);
        break;
      case 4:
        // An exchange needs two distinct names that both exist.
        if (a != b && std::filesystem::exists(a) && std::filesystem::exists(b)) {
          ExchangeNames(a, b);
        }
        break;
    }
    const std::string wanted = variants[random() % variants.size()];
    // On failure the step and the directory's contents are printed to show the state that
    // disagreed.
    ASSERT_EQ(fs.Resolve(data + "/" + wanted), ResolvedByScanning(data, wanted))
        << "step " << step << ": " << ::testing::PrintToString(NamesIn(data));
  }
}

TEST_F(FileSystemTest, FullPathFoldsDotsAndResolves) {
  dir.Write("a/c", "1");
  EXPECT_EQ(fs.FullPath(dir.Sub("A/./b/../C")), dir.Sub("a/c"));
  // Three ".." from a/c climb a, then dir, and end in dir's parent, the text before dir's last
  // slash.
  EXPECT_EQ(fs.FullPath(dir.Sub("a/c/../../..")), dir.path().substr(0, dir.path().rfind('/')));
  // ".." at the root stays at the root, and an empty path stays empty.
  EXPECT_EQ(fs.FullPath("/../.."), "/");
  EXPECT_EQ(fs.FullPath(""), "");
}

// Writing a file under another spelling of an existing name replaces it.
class ReplaceExistingTest : public FileSystemTest,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  // Any value other than open, atomic or copy takes the rename path.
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
  // DATA/A.MDB must resolve to the existing data/a.mdb, so each way writes over that file rather
  // than making a DATA directory beside it.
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
  // The replacement keeps the 0640 mode of the file it replaces, and only config.xml is left, so
  // no temporary file remains.
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("config.xml"));

  ASSERT_TRUE(fs.WriteFileAtomic(dir.Sub("new.xml"), ""));
  EXPECT_EQ(fs.FileSize(dir.Sub("NEW.XML")), 0u);
  // A missing parent directory fails with ENOENT, and the listing shows no temporary file left
  // behind by the failure.
  EXPECT_FALSE(fs.WriteFileAtomic(dir.Sub("missing/x.xml"), "x"));
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("config.xml", "new.xml"));
}

// A replacement killed before its rename leaves its temporary file beside the
// target; the next replacement of that target removes it, and nothing else.
TEST_F(FileSystemTest, WriteFileAtomicRemovesWhatAKilledReplacementLeft) {
  dir.Write("config.xml", "<root/>");
  // Only the first two names, eight lowercase hex digits between the target's name and .tmp, are
  // removed; uppercase hex, seven digits, another target's name and the plain config.xml.tmp all
  // stay.
  for (const char* name :
       {".config.xml.0123abcd.tmp", ".config.xml.ffffffff.tmp", ".config.xml.0123ABCD.tmp",
        ".config.xml.0123abc.tmp", ".other.xml.0123abcd.tmp", "config.xml.tmp"}) {
    dir.Write(name, "<root><cab");
  }
  ASSERT_TRUE(fs.WriteFileAtomic(dir.Sub("config.xml"), "<root><cabfiles/></root>"));
  EXPECT_THAT(NamesIn(dir.path()),
              ElementsAre(".config.xml.0123ABCD.tmp", ".config.xml.0123abc.tmp",
                          ".other.xml.0123abcd.tmp", "config.xml", "config.xml.tmp"));
}

TEST_F(FileSystemTest, RemoveUniqueFilesTakesOnlyTheNamesItsPrefixMakes) {
  const std::string made = fs.CreateUniqueFile(dir.path(), "~cab");
  ASSERT_FALSE(made.empty());
  const std::string kept = fs.CreateUniqueFile(dir.path(), "~other");
  dir.Write("~cab.tmp", "");
  dir.Write("~cabnothex!.tmp", "");
  // Only made has the form the prefix produces; ~cab.tmp and ~cabnothex!.tmp stay, leaving three
  // names: those two and kept.
  EXPECT_EQ(fs.RemoveUniqueFiles(dir.path(), "~cab"), 1u);
  EXPECT_FALSE(fs.FileExists(made));
  EXPECT_TRUE(fs.FileExists(kept));
  EXPECT_EQ(NamesIn(dir.path()).size(), 3u);
  // A missing directory removes nothing and answers 0.
  EXPECT_EQ(fs.RemoveUniqueFiles(dir.Sub("missing"), "~cab"), 0u);
}

TEST_F(FileSystemTest, CreateDirectoriesReusesExistingSpellings) {
  dir.Write("data/keep", "");
  // DATA reuses the existing data, while Sub and Deep are new and keep the spelling given.
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("DATA\\Sub/Deep")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("data/Sub/Deep")));
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("data"));
  // data/sub/deep finds the existing Sub, so no second spelling of it is made.
  EXPECT_TRUE(fs.CreateDirectories(dir.Sub("data/sub/deep")));  // exists already
  EXPECT_THAT(NamesIn(dir.Sub("data")), ElementsAre("Sub", "keep"));

  // A file standing where a directory is needed fails with ENOTDIR.
  EXPECT_FALSE(fs.CreateDirectories(dir.Sub("data/keep/below")));
  EXPECT_EQ(LastError::Code(), ENOTDIR);
}

TEST_F(FileSystemTest, RemoveDirectoryOnlyWhenEmpty) {
  dir.Write("full/x", "");
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("empty")));
  EXPECT_TRUE(fs.RemoveDirectory(dir.Sub("EMPTY")));
  EXPECT_FALSE(fs.DirectoryExists(dir.Sub("empty")));
  // A directory that still holds a file is refused with ENOTEMPTY.
  EXPECT_FALSE(fs.RemoveDirectory(dir.Sub("Full")));
  EXPECT_EQ(LastError::Code(), ENOTEMPTY);
}

TEST_F(FileSystemTest, RemoveFileReportsMissingFilesAndDirectories) {
  dir.Write("Data/X.MDB", "1");
  EXPECT_TRUE(fs.RemoveFile(dir.Sub("data/x.mdb")));
  EXPECT_FALSE(fs.FileExists(dir.Sub("data/x.mdb")));
  // Removing the same name twice fails the second time with kErrorFileNotFound, and naming a
  // directory fails with EISDIR.
  EXPECT_FALSE(fs.RemoveFile(dir.Sub("data/x.mdb")));
  EXPECT_EQ(LastError::Code(), kErrorFileNotFound);
  EXPECT_FALSE(fs.RemoveFile(dir.Sub("data")));
  EXPECT_EQ(LastError::Code(), EISDIR);
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesWritesUntilMadeNormal) {
  const std::string path = dir.Write("data/ro.mdb", "keep");
  ASSERT_TRUE(fs.SetReadOnly(dir.Sub("DATA/RO.MDB"), true));
  EXPECT_TRUE(fs.IsReadOnly(path));
  // SetReadOnly clears all three write bits, 0222.
  EXPECT_EQ(ModeOf(path) & 0222, 0u);

  // Each way of changing the file is refused while it is read-only, yet reading still works and
  // the content stays.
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

  // Clearing the flag makes the file removable again.
  ASSERT_TRUE(fs.SetReadOnly(path, false));
  EXPECT_FALSE(fs.IsReadOnly(path));
  EXPECT_TRUE(fs.RemoveFile(path));
}

TEST_F(FileSystemTest, ALinkIsChangedAsItselfNeverThroughToWhatItNames) {
  // A read-only file and one held by another process, both where links point.
  const std::string readOnly = dir.Write("elsewhere/ro.txt", "read only");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string held = dir.Write("elsewhere/held.txt", "held");
  test::LockHolder lock(test::LockKind::kFlockExclusive, held);
  ASSERT_TRUE(lock.WaitUntilHeld());
  std::filesystem::create_directories(dir.Sub("data"));
  for (const char* name : {"ro", "held"}) {
    SCOPED_TRACE(name);
    const std::string target = dir.Sub("elsewhere/") + name + ".txt";
    const std::string link = dir.Sub("data/") + name + ".txt";
    std::filesystem::create_symlink(target, link);

    // Each call must act on the link itself: neither the target's 0444 mode nor the lock another
    // process holds on it may stop the link's removal or replacement.
    EXPECT_TRUE(fs.SetReadOnly(link, false));
    EXPECT_TRUE(fs.RemoveFile(link)) << LastError::Text();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    std::filesystem::create_symlink(target, link);
    // Renaming onto the link replaces the link with a regular file instead of writing through to
    // the target.
    ASSERT_TRUE(fs.Rename(dir.Write("new.tmp", "new"), link)) << LastError::Text();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::TempDir::Read(link), "new");
  }
  // The targets keep their mode and content after everything done to the links.
  EXPECT_EQ(ModeOf(readOnly), 0444u);
  EXPECT_EQ(test::TempDir::Read(readOnly), "read only");
  EXPECT_EQ(test::TempDir::Read(held), "held");
}

TEST_F(FileSystemTest, RealPathClimbsFromWhereALinkPoints) {
  namespace stdfs = std::filesystem;
  stdfs::create_directories(dir.Sub("product"));
  stdfs::create_directories(dir.Sub("elsewhere/dir"));
  stdfs::create_symlink(dir.Sub("elsewhere/dir"), dir.Sub("product/linked"));
  // ".." after a link climbs from the directory the link names, elsewhere/dir, so the result lies
  // in elsewhere, not in product; RealPath on both sides absorbs any links in the temporary path.
  EXPECT_EQ(fs.RealPath(dir.Sub("product/linked/../x")), fs.RealPath(dir.Sub("elsewhere")) + "/x");
}

TEST_F(FileSystemTest, CopyHonoursOverwriteAndCarriesAttributes) {
  const std::string source = dir.Write("control.xml", "<root/>");
  const std::string target = dir.Write("log/control.xml", "old");
  // Without overwrite an existing target fails with EEXIST and keeps its content.
  EXPECT_FALSE(fs.Copy(source, dir.Sub("LOG/CONTROL.XML"), false));
  EXPECT_EQ(LastError::Code(), EEXIST);
  EXPECT_EQ(test::TempDir::Read(target), "old");

  ASSERT_TRUE(fs.SetReadOnly(source, true));
  // The read-only attribute is copied with the content; the new name keeps the spelling Copy.xml
  // inside the existing log.
  ASSERT_TRUE(fs.Copy(source, dir.Sub("Log/Copy.xml"), false));
  EXPECT_EQ(test::TempDir::Read(dir.Sub("log/Copy.xml")), "<root/>");
  EXPECT_TRUE(fs.IsReadOnly(dir.Sub("log/copy.xml")));

  // A missing source fails with ENOENT even when overwriting is allowed.
  EXPECT_FALSE(fs.Copy(dir.Sub("missing.xml"), target, true));
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_THAT(NamesIn(dir.Sub("log")), ElementsAre("Copy.xml", "control.xml"));
}

TEST_F(FileSystemTest, RenameMovesAndReportsMissingSource) {
  dir.Write("a.tmp", "x");
  ASSERT_TRUE(fs.Rename(dir.Sub("A.TMP"), dir.Sub("b.txt")));
  EXPECT_THAT(NamesIn(dir.path()), ElementsAre("b.txt"));
  // The source is gone after the first rename, so the second fails with ENOENT.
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
  // Only sub is flagged as a directory, and a.cab's size is its two bytes.
  for (const DirEntry& entry : fs.FindFiles(dir.Sub("m"), "*")) {
    EXPECT_EQ(entry.isDirectory, entry.name == "sub") << entry.name;
    if (entry.name == "a.cab") {
      EXPECT_EQ(entry.size, 2u);
    }
  }
  // A missing directory answers an empty list and sets ENOENT.
  EXPECT_TRUE(fs.FindFiles(dir.Sub("missing"), "*").empty());
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(FileSystemTest, FindFilesTellsLinksFromWhatTheyName) {
  dir.Write("m/file", "123");
  dir.Write("elsewhere/x", "");
  ASSERT_EQ(symlink("../elsewhere", dir.Sub("m/to-dir").c_str()), 0);
  ASSERT_EQ(symlink("file", dir.Sub("m/to-file").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.Sub("m/dangling").c_str()), 0);
  fs.CreateDirectories(dir.Sub("m/sub"));
  const struct {
    const char* name;
    bool isDirectory;
    bool isLink;
    uint64_t size;
  } expected[] = {{"dangling", false, true, 0},
                  {"file", false, false, 3},
                  {"sub", true, false, 0},
                  {"to-dir", true, true, 0},
                  {"to-file", false, true, 3}};
  std::vector<DirEntry> entries = fs.FindFiles(dir.Sub("m"), "*");
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].isDirectory, expected[i].isDirectory) << expected[i].name;
    EXPECT_EQ(entries[i].isLink, expected[i].isLink) << expected[i].name;
    EXPECT_EQ(entries[i].size, expected[i].size) << expected[i].name;
  }
}

TEST_F(FileSystemTest, IdentityIsTheSameUnderEveryName) {
  dir.Write("a/f", "");
  fs.CreateDirectories(dir.Sub("b"));
  ASSERT_EQ(symlink("a", dir.Sub("link").c_str()), 0);
  const std::optional<FileId> a = fs.Identity(dir.Sub("a"));
  ASSERT_TRUE(a.has_value());
  // Every way of naming a, by another case, a link or a ".." path, gives the same identity; other
  // files and directories give another, and a missing path gives nullopt with ENOENT.
  EXPECT_EQ(fs.Identity(dir.Sub("A")), a);  // resolved like every path
  EXPECT_EQ(fs.Identity(dir.Sub("link")), a);
  EXPECT_EQ(fs.Identity(dir.Sub("b/../a")), a);
  EXPECT_NE(fs.Identity(dir.Sub("b")), a);
  EXPECT_NE(fs.Identity(dir.Sub("a/f")), a);
  EXPECT_EQ(fs.Identity(dir.Sub("missing")), std::nullopt);
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST(FilePattern, WildcardsIgnoreCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.cab", "HS2._.DE.CAB", true},
      {"*.cab", "cab", false},
      {"*.*", "noext", true},
      {"*.*", ".hidden", true},
      {"data.*", "data", true},
      {"data.*", "database", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b", "xxaYYb", true},
      {"*a*b", "xxaYYbc", false},
      {"", "", true},
      {"", "x", false},
      {"**", "", true},
      {"HS*._.??.CAB", "hs2._.de.cab", true},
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
    // rfind from position 0 tests for a prefix: each name must start with the resolved directory,
    // data, and the prefix ~tmp.
    EXPECT_EQ(path.rfind(dir.Sub("data/~tmp"), 0), 0u) << path;
    EXPECT_EQ(fs.FileSize(path), 0u);
  }
  // A missing directory answers an empty path and sets ENOENT.
  EXPECT_EQ(fs.CreateUniqueFile(dir.Sub("missing"), ""), "");
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(FileSystemTest, OpenUniqueFileAnswersTheNewFileOpenForWriting) {
  dir.Write("data/keep", "");
  auto first = fs.OpenUniqueFile(dir.Sub("DATA"), "~tmp");
  auto second = fs.OpenUniqueFile(dir.Sub("DATA"), "~tmp");
  ASSERT_NE(first, nullptr) << LastError::Text();
  ASSERT_NE(second, nullptr) << LastError::Text();
  EXPECT_NE(first->Path(), second->Path());
  EXPECT_EQ(first->Path().rfind(dir.Sub("data/~tmp"), 0), 0u) << first->Path();
  EXPECT_EQ(fs.FileSize(first->Path()), 0u);
  const std::string firstPath = first->Path();
  ASSERT_TRUE(first->Write("abc", 3));
  // Resetting the handle closes it before the content is read back.
  first.reset();
  EXPECT_EQ(test::TempDir::Read(firstPath), "abc");
  EXPECT_THAT(NamesIn(dir.Sub("data")), ::testing::Contains("keep"));
  // The directory then holds keep and the two new files, three names.
  EXPECT_EQ(NamesIn(dir.Sub("data")).size(), 3u);
  // Made like any new file: the umask decides, not a private mode.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(second->Path()), 0666u & ~mask);

  // A missing directory answers nullptr and sets ENOENT.
  EXPECT_EQ(fs.OpenUniqueFile(dir.Sub("missing"), ""), nullptr);
  EXPECT_EQ(LastError::Code(), ENOENT);
}

TEST_F(FileSystemTest, OpenModes) {
  const std::string log = dir.Sub("Log/TavoDataLog.log");
  ASSERT_TRUE(fs.CreateDirectories(dir.Sub("Log")));
  for (const char* line : {"one\n", "two\n"}) {
    auto file = fs.Open(dir.Sub("LOG/TavoDataLog.log"), OpenMode::kAppend);
    ASSERT_NE(file, nullptr);
    // Path() gives the resolved path, Log, not the LOG spelling passed in.
    EXPECT_EQ(file->Path(), log);
    EXPECT_TRUE(file->Write(line, 4));
    EXPECT_TRUE(file->Sync());
  }
  // Two appending opens add both lines in order.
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
  // An exclusive open of a missing file fails with ENOENT instead of making it.
  EXPECT_EQ(fs.Open(dir.Sub("missing"), OpenMode::kExclusiveWrite), nullptr);
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_FALSE(fs.ReadFile(dir.Sub("missing")).has_value());

  // An exclusive open writes over the start of an existing file without truncating.
  {
    auto file = fs.Open(log, OpenMode::kExclusiveWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("ONE", 3));
  }
  // The exclusive open overwrote "one" with "ONE" and kept the rest.
  EXPECT_EQ(fs.ReadFile(log), "ONE\ntwo\n");
}

TEST_F(FileSystemTest, SizeTimeSpaceAndSync) {
  const std::string path = dir.Write("data/a.mdb", "12345");
  EXPECT_EQ(fs.FileSize(dir.Sub("DATA/A.MDB")), 5u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // LastWriteTime answers the same whole seconds as stat's st_mtime.
  EXPECT_EQ(fs.LastWriteTime(dir.Sub("Data/a.MDB")), st.st_mtime);
  EXPECT_EQ(fs.FileSize(dir.Sub("missing")), std::nullopt);
  EXPECT_EQ(fs.LastWriteTime(dir.Sub("missing")), std::nullopt);

  const auto free = fs.FreeBytes(dir.Sub("DATA"));
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  // A path below a missing directory has no free space to report.
  EXPECT_EQ(fs.FreeBytes(dir.Sub("missing/deeper")), std::nullopt);

  EXPECT_TRUE(fs.SyncVolume(dir.Sub("Data")));
  // Syncing a missing path fails with ENOENT.
  EXPECT_FALSE(fs.SyncVolume(dir.Sub("missing")));
  EXPECT_EQ(LastError::Code(), ENOENT);
}

}  // namespace
}  // namespace tavo
