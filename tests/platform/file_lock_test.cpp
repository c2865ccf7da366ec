// The in-use rule: a file that another process holds a lock on can be neither
// opened exclusively, nor removed, nor replaced; once the lock is gone it can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::LockHolder;
using test::LockKind;
using test::Spawn;
using test::WaitForExit;

// Gives the parameter names gtest shows for InUseTest; the return after the switch covers any
// value outside the four enumerators.
std::string NameOf(LockKind kind) {
  switch (kind) {
    case LockKind::kFlockExclusive:
      return "FlockExclusive";
    case LockKind::kFlockShared:
      return "FlockShared";
    case LockKind::kFcntlWrite:
      return "FcntlWrite";
    case LockKind::kFcntlRead:
      return "FcntlRead";
  }
  return "?";
}

// Answers -1 when Spawn fails, else what WaitForExit gives; the tests compare this with flock's
// exit status, which with -n is 1 when the lock is already taken.
int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args, -1, false);
  return pid < 0 ? -1 : WaitForExit(pid);
}

// Asks from a child process for an fcntl record lock without waiting:
// exit status 0 when granted, 1 when refused.
int ProbeFcntlLockFromChild(const std::string& path, short type) {
  // fcntl record locks belong to a process, so the probe has to run in a child to conflict with
  // locks that this process holds.
  const pid_t pid = fork();
  if (pid == 0) {
    // F_WRLCK needs the file open for writing, so a write probe opens read-write and a read probe
    // opens read-only.
    const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // F_SETLK does not wait; the zeroed l_start and l_len cover the whole file.
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  return pid < 0 ? -1 : WaitForExit(pid);
}

class InUseTest : public ::testing::TestWithParam<LockKind> {
 protected:
  test::TempDir dir;
  PosixFileSystem fs;
};

// The lock holder is another process; spelled differs from path only in case, so every call also
// goes through name resolution, and each refused change must report EBUSY.
TEST_P(InUseTest, LockedFileCanNeitherBeOpenedExclusivelyNorRemovedNorReplaced) {
  const std::string path = dir.Write("data/a.mdb", "locked content");
  const std::string spelled = dir.Sub("DATA/A.MDB");
  const std::string other = dir.Write("incoming/a.mdb", "new content");
  LockHolder holder(GetParam(), path);
  ASSERT_TRUE(holder.WaitUntilHeld());

  EXPECT_EQ(fs.Open(spelled, OpenMode::kExclusiveWrite), nullptr);
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_FALSE(fs.RemoveFile(spelled));
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_FALSE(fs.Rename(other, spelled));
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_FALSE(fs.Copy(other, spelled, true));
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_FALSE(fs.WriteFileAtomic(spelled, "x"));
  EXPECT_EQ(LastError::Code(), EBUSY);
  EXPECT_EQ(fs.Open(spelled, OpenMode::kWriteTruncate), nullptr);
  EXPECT_EQ(LastError::Code(), EBUSY);
  // No refused call may have touched the content, and the refused Rename and Copy must leave the
  // source in place.
  EXPECT_EQ(test::TempDir::Read(path), "locked content");
  EXPECT_TRUE(fs.FileExists(other));

  // Reading is shared.
  EXPECT_EQ(fs.ReadFile(spelled), "locked content");

  holder.Release();
  {
    // The inner scope closes the exclusive handle before RemoveFile, so the test's own lock is
    // gone by then.
    auto file = fs.Open(spelled, OpenMode::kExclusiveWrite);
    EXPECT_NE(file, nullptr) << LastError::Text();
  }
  EXPECT_TRUE(fs.RemoveFile(spelled)) << LastError::Text();
  EXPECT_FALSE(fs.FileExists(path));
}

// Data/A.mdb resolves to the existing data/a.mdb, so the replacement lands on path once the holder
// is released.
TEST_P(InUseTest, ReplacingWorksOnceTheLockIsGone) {
  const std::string path = dir.Write("data/a.mdb", "locked content");
  const std::string other = dir.Write("incoming/a.mdb", "new content");
  LockHolder holder(GetParam(), path);
  ASSERT_TRUE(holder.WaitUntilHeld());
  EXPECT_FALSE(fs.Rename(other, dir.Sub("Data/A.mdb")));
  holder.Release();
  EXPECT_TRUE(fs.Rename(other, dir.Sub("Data/A.mdb"))) << LastError::Text();
  EXPECT_EQ(test::TempDir::Read(path), "new content");
}

INSTANTIATE_TEST_SUITE_P(LockKinds, InUseTest,
                         ::testing::Values(LockKind::kFlockExclusive, LockKind::kFlockShared,
                                           LockKind::kFcntlWrite, LockKind::kFcntlRead),
                         [](const ::testing::TestParamInfo<LockKind>& param) { return NameOf(param.param); });

// While the exclusive handle is open, another process can take neither a shared flock nor an fcntl
// read lock on the file.
TEST(ExclusiveOpen, LocksOutOtherProcessesUntilClosed) {
  test::TempDir dir;
  PosixFileSystem fs;
  const std::string path = dir.Write("data/a.mdb", "x");
  {
    auto file = fs.Open(dir.Sub("DATA/A.MDB"), OpenMode::kExclusiveWrite);
    ASSERT_NE(file, nullptr) << LastError::Text();
    EXPECT_EQ(RunProgram({"flock", "-n", "-s", path, "true"}), 1);
    EXPECT_EQ(ProbeFcntlLockFromChild(path, F_RDLCK), 1);
    // A second exclusive open, even in this process, is refused as well.
    EXPECT_EQ(fs.Open(path, OpenMode::kExclusiveWrite), nullptr);
    EXPECT_EQ(LastError::Code(), EBUSY);
  }
  // After the handle closes, both exclusive probes succeed, so the lock ends with the handle.
  EXPECT_EQ(RunProgram({"flock", "-n", "-x", path, "true"}), 0);
  EXPECT_EQ(ProbeFcntlLockFromChild(path, F_WRLCK), 0);
}

// Append and read handles stay open during the probes, yet another process gets exclusive flock
// and fcntl write locks, and an exclusive open in this process succeeds.
TEST(ExclusiveOpen, AppendAndReadHandlesTakeNoLock) {
  test::TempDir dir;
  PosixFileSystem fs;
  const std::string path = dir.Write("log/TavoDataLog.log", "");
  auto log = fs.Open(path, OpenMode::kAppend);
  auto reader = fs.Open(path, OpenMode::kRead);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(RunProgram({"flock", "-n", "-x", path, "true"}), 0);
  EXPECT_EQ(ProbeFcntlLockFromChild(path, F_WRLCK), 0);
  EXPECT_NE(fs.Open(path, OpenMode::kExclusiveWrite), nullptr);
}

}  // namespace
}  // namespace tavo
