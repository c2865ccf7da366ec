/*
 * Tests DirectoryListingCache, which answers a name looked up in a directory with the entry whose
 * name matches it ignoring case, and which may keep a listing of that directory between calls.
 * Most tests use Find to make the cache keep a listing, change the directory from a forked child
 * so the change comes from outside this process, and then expect Find to answer as a fresh search
 * would. The fixture skips when KeepsListingsOn rejects the temporary directory's file system
 * type. Separate tests cover /proc, where nothing is kept, and the table of file system types.
 */
#include "platform/directory_listing_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace tavo {
namespace {

namespace stdfs = std::filesystem;
using Answer = std::optional<std::string>;

// Runs `change` in a child process and waits for it, so that the change is made
// by another process behind the cache's back.
void InAnotherProcess(const std::function<void()>& change) {
  // The child turns any exception from change into exit status 1; _exit also skips the atexit
  // handlers and static destructors that the child shares with the test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      change();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  // waitpid blocks, so the change is complete before the caller looks again, and a nonzero exit
  // from the child fails the calling test.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the change failed";
}

// Exchanges two names atomically, as some tools replace directories.
void ExchangeNames(const std::string& a, const std::string& b) {
  // With RENAME_EXCHANGE both paths must exist and are swapped in one step, so neither name is
  // missing at any moment; the thrown error makes InAnotherProcess's child exit with 1.
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    throw stdfs::filesystem_error("exchange", a, b,
                                  std::error_code(errno, std::generic_category()));
  }
}

// EXPECT rather than ASSERT lets the helper return a value; when stat fails, the zeroed struct is
// returned.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

class DirectoryListingCacheTest : public ::testing::Test {
 protected:
  // statfs gives the file system type of the temporary directory; every test in this fixture needs
  // a kept listing, so any other type skips them.
  void SetUp() override {
    struct statfs info {};
    ASSERT_EQ(statfs(dir.path().c_str(), &info), 0);
    if (!KeepsListingsOn(static_cast<uint64_t>(info.f_type))) {
      GTEST_SKIP() << "the temporary directory is on a file system where no listing is kept";
    }
  }

  // The directory is stat'ed again on each call, so the cache always gets the directory's current
  // stat together with the name.
  Answer Find(const std::string& directory, std::string_view name) {
    return cache.Find(directory, StatOf(directory), name);
  }
  bool Keeps(const std::string& directory) { return cache.Keeps(StatOf(directory)); }

  test::TempDir dir;
  DirectoryListingCache cache;
};

TEST_F(DirectoryListingCacheTest, NamesOthersChangeAreSeenAtOnce) {
  const std::string data = dir.Sub("data");
  const struct {
    const char* how;
    std::vector<std::string> before;  // names in data/ at the start
    std::function<void()> change;
    std::vector<std::pair<std::string, Answer>> expected;  // looked for, answered
  } cases[] = {
      {"file created",
       {"keep"},
       [&] { dir.Write("data/NEW.TXT", "theirs"); },
       {{"new.txt", "NEW.TXT"}}},
      {"directory created",
       {"keep"},
       [&] { stdfs::create_directory(data + "/Sub"); },
       {{"SUB", "Sub"}}},
      {"renamed within",
       {"Old.txt"},
       [&] { stdfs::rename(data + "/Old.txt", data + "/New.TXT"); },
       {{"old.txt", std::nullopt}, {"new.txt", "New.TXT"}}},
      {"renamed in from elsewhere",
       {"keep"},
       [&] { stdfs::rename(dir.Write("In.txt", "theirs"), data + "/In.txt"); },
       {{"IN.TXT", "In.txt"}}},
      {"renamed away",
       {"Gone.txt"},
       [&] { stdfs::rename(data + "/Gone.txt", dir.Sub("x")); },
       {{"gone.txt", std::nullopt}}},
      {"removed",
       {"Gone.txt"},
       [&] { stdfs::remove(data + "/Gone.txt"); },
       {{"GONE.TXT", std::nullopt}}},
      {"the first of two twins removed",
       {"B.txt", "b.TXT"},
       [&] { stdfs::remove(data + "/B.txt"); },
       {{"b.txt", "b.TXT"}}},
      {"a twin first in byte order created",
       {"b.txt"},
       [&] { dir.Write("data/B.TXT", ""); },
       {{"b.txt", "B.TXT"}}},
  };
  // Each case starts from a freshly made data/ and removes x, which the "renamed away" case uses
  // as its target.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    stdfs::remove_all(data);
    stdfs::remove_all(dir.Sub("x"));
    stdfs::create_directory(data);
    for (const std::string& name : c.before) dir.Write("data/" + name, "ours");
    // Looking up each expected name before the change makes the cache list data/, which the Keeps
    // assertion then confirms.
    for (const auto& [name, answer] : c.expected) Find(data, name);
    ASSERT_TRUE(Keeps(data));

    InAnotherProcess(c.change);

    // For "renamed within", old.txt must now answer nullopt and new.txt must answer New.TXT; for
    // "a twin first in byte order created", B.TXT wins over b.txt because 'B' sorts before 'b'.
    for (const auto& [name, answer] : c.expected) EXPECT_EQ(Find(data, name), answer) << name;
    // Answered from the listing, brought up to date, not by a new search.
    EXPECT_TRUE(Keeps(data));
  }
}

TEST_F(DirectoryListingCacheTest, ADirectoryReplacedByAnotherOfTheSameNameIsListedAfresh) {
  const std::string data = dir.Sub("data");
  const std::string other = dir.Sub("other");
  const struct {
    const char* how;
    std::function<void()> replace;  // leaves a new data/ holding a.TXT
  } cases[] = {
      // Its inode number may come back for the new directory.
      {"removed and made again",
       [&] {
         // Write makes data/ again, so the new directory holds only a.TXT.
         stdfs::remove_all(data);
         dir.Write("data/a.TXT", "new");
       }},
      {"renamed away and made again",
       [&] {
         stdfs::rename(data, other);
         dir.Write("data/a.TXT", "new");
       }},
      {"exchanged with another",
       [&] {
         dir.Write("other/a.TXT", "new");
         // Afterwards data/ names the directory that was other/, holding a.TXT, and other/ names
         // the old data/.
         ExchangeNames(data, other);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    stdfs::remove_all(data);
    stdfs::remove_all(other);
    dir.Write("data/A.txt", "old");
    // Before the replacement a.txt resolves to A.txt, and the listing is kept.
    ASSERT_EQ(Find(data, "a.txt"), "A.txt");
    ASSERT_TRUE(Keeps(data));

    InAnotherProcess(c.replace);

    // The answer must come from the new directory's a.TXT rather than the old A.txt; b.txt is in
    // neither directory and must stay absent.
    EXPECT_EQ(Find(data, "a.txt"), "a.TXT");
    EXPECT_EQ(Find(data, "b.txt"), std::nullopt);
  }
}

// procfs makes a directory for every new process without telling inotify: a kept
// listing of /proc would never learn of it.
TEST(DirectoryListingCacheElsewhereTest, FileSystemsThatDoNotReportChangesAreSearchedEveryTime) {
  DirectoryListingCache cache;
  const struct stat proc = StatOf("/proc");
  // The lookup ignores case, so SELF finds /proc/self; on procfs no listing may be kept
  // afterwards.
  ASSERT_EQ(cache.Find("/proc", proc, "SELF"), "self");
  EXPECT_FALSE(cache.Keeps(proc));

  // The child blocks in read until the parent closes the write end; the child closes its own copy
  // first, so EOF arrives only when the parent closes release[1], keeping the child's /proc entry
  // alive during the lookup.
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);
    char ignored;
    _exit(read(release[0], &ignored, 1) < 0 ? 1 : 0);
  }
  close(release[0]);
  // The child's directory appeared after the first Find, so finding it shows that /proc was
  // searched again.
  const Answer found = cache.Find("/proc", proc, std::to_string(child));
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);

  EXPECT_EQ(found, std::to_string(child));
  EXPECT_FALSE(cache.Keeps(proc));
}

TEST(DirectoryListingCacheElsewhereTest, ListingsAreKeptOnLocalInodeStableFileSystemsOnly) {
  // Local file systems with stable inodes keep listings; network, FUSE, overlay, pseudo,
  // FAT-family, exFAT and ISO file systems do not, and a zero type, matching none of these, is
  // refused as well.
  const std::vector<std::pair<uint64_t, bool>> cases = {
      {EXT4_SUPER_MAGIC, true},   {XFS_SUPER_MAGIC, true},    {BTRFS_SUPER_MAGIC, true},
      {TMPFS_MAGIC, true},        {F2FS_SUPER_MAGIC, true},   {NFS_SUPER_MAGIC, false},
      {CIFS_SUPER_MAGIC, false},  {SMB2_SUPER_MAGIC, false},  {FUSE_SUPER_MAGIC, false},
      {CEPH_SUPER_MAGIC, false},  {V9FS_MAGIC, false},        {OVERLAYFS_SUPER_MAGIC, false},
      {PROC_SUPER_MAGIC, false},  {SYSFS_MAGIC, false},       {MSDOS_SUPER_MAGIC, false},
      {EXFAT_SUPER_MAGIC, false}, {ISOFS_SUPER_MAGIC, false}, {0, false},
  };
  for (const auto& [type, keeps] : cases) {
    EXPECT_EQ(KeepsListingsOn(type), keeps) << std::hex << type;
  }
}

}  // namespace
}  // namespace tavo
