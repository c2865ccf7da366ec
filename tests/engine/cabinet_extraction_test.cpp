/*
 * Drives cabinet extraction and disc prompting through the medium fixture, then checks three
 * things: what lands in the product directory, what is reported, and what waits for a restart.
 * ExtractionTest runs a cabinet the way a run does: it iterates the cabinet for install, then
 * flushes it into a CabFileInfo kept in a deque, so the pointer EndCabinetFlush hands back can be
 * compared with the entry just appended. Parameterised suites cover special files at a target path
 * and the ways a disc prompt ends. DirectorySwapper races a thread against extraction and swaps a
 * directory for a link once inotify reports a file. DiscPromptTest calls PromptForDisk directly
 * and compares the log text.
 */
#include "engine/cabinet_extraction.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "support/cabinet_bytes.h"
#include "support/lock_holder.h"
#include "support/medium.h"
#include "support/scoped_env.h"

namespace tavo {
namespace {

class ExtractionTest : public test::MediumFixture {
 protected:
  // Every test here has the dialog draw into the installation's test window and the installer in
  // extract mode, so progress records collect in install.t.window.progress.
  ExtractionTest() {
    helper.Dialog().SetWindow(&install.t.window);
    helper.Installer().SetExtractMode(true);
  }
  // As a run takes a cabinet: extracted, then flushed when complete (not recorded).
  bool Extract(const std::string& cabinet) {
    const bool extracted = helper.IterateCabinetForInstall(medium + "/" + cabinet);
    // A failed iteration or an abort returns before the flush, so a CabFileInfo is appended only
    // for cabinets that reached the flush step.
    if (!extracted || helper.Dialog().Aborting()) return extracted;
    // A deque keeps earlier elements in place on emplace_back, so the addresses handed to
    // FlushCabinet for earlier cabinets stay valid when a test extracts several.
    CabFileInfo& info = extracted_.emplace_back();
    helper.FlushCabinet(info);
    // Success also needs EndCabinetFlush to hand back the very entry just filled, which ties the
    // finished flush to this cabinet.
    return helper.EndCabinetFlush() == &info;
  }
  // Sorted so listings compare equal whatever order FindFiles yields them in.
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names;
    for (const DirEntry& entry : install.t.fs.FindFiles(dir, "*")) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps each progress record's path in the order the window received it and drops the phase.
  std::vector<std::string> ProgressPaths() const {
    std::vector<std::string> paths;
    for (const auto& [phase, info] : install.t.window.progress) paths.push_back(info.path);
    return paths;
  }

  std::deque<CabFileInfo> extracted_;
};

TEST_F(ExtractionTest, WritesFilesIntoTheProductDirectoryAndReportsEach) {
  // The five entries are a nested path, an empty file, two .mdb names in other cases, and a name
  // with .mdb before another extension.
  MakeCabinet("A.CAB", {{"data/sub/new.txt", "new"},
                        {"empty.txt", ""},
                        {"DATA/a.mdb", "m1"},
                        {"data/b.Mdb", "m2"},
                        {"data/c.mdb.bak", "b"}});
  install.t.dir.Write("product/data/a.mdb", "old");
  // Four files are announced to the survey, and the last progress record below is expected to show
  // filesTotal 4.
  helper.Survey().AddTotals(4, 0, 0);
  ASSERT_TRUE(Extract("A.CAB"));
  const std::string product = install.productDir();
  EXPECT_EQ(ProductFile("data/sub/new.txt"), "new");
  EXPECT_EQ(ProductFile("data/a.mdb"), "m1");  // the file of another case is replaced
  // The empty entry makes no file and no progress record, which is why only 4 of the 5 entries
  // count as done.
  EXPECT_FALSE(install.t.fs.FileExists(product + "empty.txt"));
  EXPECT_EQ(helper.Installer().FilesDone(), 4);
  // Progress names each entry as spelled in the cabinet (DATA/a.mdb), not as spelled by the
  // existing data/a.mdb it replaced.
  EXPECT_EQ(ProgressPaths(),
            (std::vector<std::string>{product + "data/sub/new.txt", product + "DATA/a.mdb",
                                      product + "data/b.Mdb", product + "data/c.mdb.bak"}));
  EXPECT_EQ(install.t.window.progress.back().second.filesTotal, 4);
  EXPECT_EQ(install.t.window.progress.back().second.filesDone, 4);
  // Only names ending in .mdb in any case are listed, with a.mdb under the existing file's
  // spelling; c.mdb.bak is left out.
  EXPECT_EQ(helper.Installer().ExtractedMdbFiles(),
            (std::vector<std::string>{product + "data/a.mdb", product + "data/b.Mdb"}));
  EXPECT_FALSE(helper.Run().RebootNeeded());
}

TEST_F(ExtractionTest, ASilentRunShowsNoProgress) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}});
  // With the dialog silent no progress record is written, yet the file still counts as done.
  helper.Dialog().SetSilent(true);
  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_TRUE(install.t.window.progress.empty());
  EXPECT_EQ(helper.Installer().FilesDone(), 1);
}

TEST_F(ExtractionTest, AReadOnlyFileNotInUseIsReplaced) {
  MakeCabinet("A.CAB", {{"data/r.txt", "new"}});
  const std::string path = install.t.dir.Write("product/data/r.txt", "old");
  // Mode 0444 on the existing file must not stop the new content from taking its place, and no
  // restart is scheduled.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_EQ(ProductFile("data/r.txt"), "new");
  EXPECT_FALSE(helper.Run().RebootNeeded());
}

TEST_F(ExtractionTest, ATargetLinkedToAFileElsewhereIsReplacedNotWrittenThrough) {
  MakeCabinet("A.CAB", {{"data/r.txt", "new"}});
  const std::string elsewhere = install.t.dir.Write("elsewhere/r.txt", "keep");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0444), 0);
  install.t.fs.CreateDirectories(install.productDir() + "data");
  // The target path is a symbolic link to a read-only file outside the product directory. The link
  // itself must be replaced by a regular file, and the linked file must keep its content and mode.
  ASSERT_EQ(symlink(elsewhere.c_str(), (install.productDir() + "data/r.txt").c_str()), 0);
  // On failure the last error text is streamed into the assertion message for diagnosis.
  ASSERT_TRUE(Extract("A.CAB")) << LastError::Text();
  EXPECT_EQ(ProductFile("data/r.txt"), "new");
  EXPECT_EQ(test::TempDir::Read(elsewhere), "keep");
  EXPECT_EQ(install.t.fs.Permissions(elsewhere), 0444u);
  EXPECT_FALSE(helper.Run().RebootNeeded());
}

TEST_F(ExtractionTest, ADirectoryLinkedOutsideTheProductStopsTheCabinetThere) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}, {"data/sub/b.txt", "b"}, {"c.txt", "c"}});
  const std::string elsewhere = install.t.dir.Sub("elsewhere");
  install.t.fs.CreateDirectories(elsewhere);
  // Here the directory data is itself a link leading outside, so extraction stops at
  // data/sub/b.txt.
  ASSERT_EQ(symlink(elsewhere.c_str(), (install.productDir() + "data").c_str()), 0);
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_EQ(LastError::Text(),
            "link in the product directory, not followed: " + install.productDir() + "data");
  // Nothing reaches the linked directory. a.txt, written before the link was met, stays; c.txt,
  // after it, is never written. The stop is an error, not an abort request.
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(ProductFile("a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.txt"));
  EXPECT_EQ(helper.Installer().FilesDone(), 1);
  EXPECT_FALSE(helper.Dialog().AbortRequested());
}

// A damaged cabinet over an installed read-only file: the file keeps its content.
TEST_F(ExtractionTest, AFailedReplacementKeepsTheReadOnlyFile) {
  // The cabinet file is cut to 100000 bytes, less than the 200000-byte entry it was made from, so
  // that entry cannot be extracted completely.
  const std::string cabinet = MakeCabinet("A.CAB", {{"data/r.txt", test::NoiseBytes(200000)}});
  ASSERT_EQ(truncate(cabinet.c_str(), 100000), 0);
  const std::string path = install.t.dir.Write("product/data/r.txt", "old");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_EQ(ProductFile("data/r.txt"), "old");
  EXPECT_EQ(install.t.fs.Permissions(path), 0444u);
  // Only r.txt remains in data, so no temporary file is left beside it after the failure.
  EXPECT_EQ(Names(install.productDir() + "data"), std::vector<std::string>{"r.txt"});
}

// One kind of non-regular file. The name also serves as the test-name suffix, and the maker may
// fail where the system forbids that kind.
struct SpecialFile {
  const char* name;
  // Makes the file at the path; false when this system does not let the test.
  bool (*make)(const std::string& path);
};

// Lets gtest print the parameter by its name instead of raw bytes.
void PrintTo(const SpecialFile& special, std::ostream* os) { *os << special.name; }

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path holds a fixed number of bytes including the terminator. A longer path cannot be
  // bound, so the kind is reported as not makeable and the case is skipped.
  if (path.size() >= sizeof address.sun_path) return false;
  // address was zero-initialised and the path is shorter than sun_path, so the copy stays
  // terminated.
  path.copy(address.sun_path, path.size());
  // bind creates the socket's entry at the path. The descriptor is closed at once because only
  // that entry is needed as a target.
  const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// Each kind is made at the target path data/x.txt of the second cabinet entry.
const SpecialFile kSpecialFiles[] = {
    {"Fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }},
    {"Device",
     [](const std::string& path) {
       return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // like /dev/null
     }},
    {"Socket", MakeSocket},
    {"Directory", [](const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }},
};

class SpecialTargetTest : public ExtractionTest,
                          public ::testing::WithParamInterface<SpecialFile> {};

// What is neither a file nor a link is never opened (a FIFO would block the run) nor
// replaced: the cabinet ends there, naming it.
TEST_P(SpecialTargetTest, EndsTheCabinetNamingItUntouched) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}, {"data/x.txt", "x"}, {"c.txt", "c"}});
  const std::string path = install.productDir() + "data/x.txt";
  install.t.fs.CreateDirectories(install.productDir() + "data");
  // Makers can fail, for instance mknod of a character device without the needed privilege; the
  // case is then skipped, not failed.
  if (!GetParam().make(path)) GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
  // Inode and mode are read with lstat before and after, so a replacement or a change of type
  // would show even if the name stayed.
  struct stat before {};
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_EQ(LastError::Text(), "not a regular file: " + path);
  struct stat after {};
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(ProductFile("a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.txt"));
  // Only x.txt is in data afterwards, so no temporary file was left beside the special file.
  EXPECT_EQ(Names(install.productDir() + "data"), std::vector<std::string>{"x.txt"});
}

// The name lambda gives each case its kind as suffix, such as Fifo or Socket.
INSTANTIATE_TEST_SUITE_P(Kinds, SpecialTargetTest, ::testing::ValuesIn(kSpecialFiles),
                         [](const ::testing::TestParamInfo<SpecialFile>& kind) {
                           return kind.param.name;
                         });

// Renames the directory `dir` aside and puts a link to `outside` at its name, once
// the first file has arrived in it, as a hostile user would while a cabinet is
// extracted into it.
class DirectorySwapper {
 public:
  // The watch is added before the thread starts, so a file created right after construction is not
  // missed.
  DirectorySwapper(std::string dir, std::string outside)
      : dir_(std::move(dir)), outside_(std::move(outside)), inotify_(inotify_init1(IN_CLOEXEC)) {
    // IN_CREATE and IN_MOVED_TO both mean a file arrived, whether created in place or renamed into
    // the directory.
    inotify_add_watch(inotify_, dir_.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { Run(); });
  }
  ~DirectorySwapper() { Stop(); }
  // Answers how many files the directory held when it was swapped; -1 when it was not.
  int Stop() {
    // joinable guards a second call, such as the destructor after an explicit Stop: the
    // descriptors are closed once, and the recorded count is returned again.
    if (thread_.joinable()) {
      const uint64_t one = 1;
      // Writing 1 to the eventfd wakes the poll in Run when no file arrived. If the thread already
      // swapped and returned, the write only sets the counter.
      EXPECT_EQ(write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
      thread_.join();
      close(inotify_);
      close(stop_);
    }
    return filesAtSwap_;
  }

 private:
  void Run() {
    pollfd events[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    // poll waits without a timeout and is retried only when a signal interrupts it.
    while (poll(events, 2, -1) < 0 && errno == EINTR) {
    }
    // Woken by the stop event alone, the thread leaves without swapping, and filesAtSwap_ stays
    // -1.
    if ((events[0].revents & POLLIN) == 0) return;
    const std::string aside = dir_ + ".aside";
    // Rename and link are two separate steps. If either fails, the count stays -1 and the attempt
    // counts as not swapped.
    if (rename(dir_.c_str(), aside.c_str()) != 0 || symlink(outside_.c_str(), dir_.c_str()) != 0) {
      return;
    }
    // The entries in the renamed directory show how far extraction had got at the swap; a count of
    // kFiles means the swap came after the last file.
    filesAtSwap_ = static_cast<int>(std::distance(std::filesystem::directory_iterator(aside),
                                                  std::filesystem::directory_iterator()));
  }

  const std::string dir_;
  const std::string outside_;
  const int inotify_;
  // Like inotify_, the eventfd exists before the constructor body starts the thread, since both
  // members precede thread_.
  const int stop_ = eventfd(0, EFD_CLOEXEC);
  // The worker thread writes this and Stop reads it only after join, which orders the two
  // accesses.
  int filesAtSwap_ = -1;
  std::thread thread_;
};

// The installation of the race below lives in memory where the system has a tmpfs:
// each cabinet ends with a sync of its volume, which on a busy disk takes seconds.
class InMemoryTemp {
 protected:
  InMemoryTemp() {
    // Applies only where /dev/shm exists; elsewhere TMPDIR is left as it was.
    if (std::filesystem::is_directory("/dev/shm")) env_.Set("TMPDIR", "/dev/shm");
  }

 private:
  test::ScopedEnv env_;
};

// InMemoryTemp is listed first, so its base is built, and TMPDIR set, before ExtractionTest builds
// the installation.
class ExtractionRaceTest : private InMemoryTemp, public ExtractionTest {};

TEST_F(ExtractionRaceTest, ADirectorySwappedForALinkDuringExtractionGetsNoFileOutside) {
  // 3000 files make an extraction long enough for the swap to land inside it on some attempts, and
  // 50 attempts give it several chances.
  constexpr int kFiles = 3000;
  constexpr int kTries = 50;
  test::CabFiles files;
  for (int i = 0; i < kFiles; ++i) files.push_back({"data/f" + std::to_string(i) + ".txt", "x"});
  MakeCabinet("A.CAB", files);
  const std::string outside = install.t.dir.Sub("outside");
  const std::string data = install.productDir() + "data";
  std::filesystem::create_directories(outside);
  int swappedDuringExtraction = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Each attempt starts from a fresh data directory and no .aside, since a previous swap renamed
    // data aside and left a link in its place.
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(data + ".aside");
    std::filesystem::create_directories(data);
    DirectorySwapper swapper(data, outside);
    const bool extracted = Extract("A.CAB");
    // Stop joins the watcher before the checks, so the count and the directory state are final.
    const int filesAtSwap = swapper.Stop();
    // Checked on every attempt, swapped or not: no file ever appears through the link.
    ASSERT_EQ(Names(outside).size(), 0u) << "attempt " << attempt;
    // Only a count from 0 to kFiles-1 is a swap during extraction; -1 means no swap, and kFiles
    // means the swap came after the last file.
    if (filesAtSwap >= 0 && filesAtSwap < kFiles) {
      ++swappedDuringExtraction;
      // The files after the swap went on into the directory first opened.
      EXPECT_TRUE(extracted) << LastError::Text();
      EXPECT_EQ(Names(data + ".aside").size(), static_cast<size_t>(kFiles));
    }
  }
  // At least one attempt must have swapped mid-extraction; otherwise the race was never exercised.
  EXPECT_GT(swappedDuringExtraction, 0);
}

TEST_F(ExtractionTest, CancelStopsAfterTheCurrentFileAndEveryLaterCallbackAborts) {
  MakeCabinet("A.CAB", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  // With cancelAtFile set to 2, a.txt is written and neither b.txt nor c.txt.
  install.t.window.cancelAtFile = 2;
  EXPECT_FALSE(Extract("A.CAB"));
  EXPECT_TRUE(helper.Dialog().AbortRequested());
  EXPECT_EQ(ProductFile("a.txt"), "a");
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "b.txt"));
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.txt"));

  // The abort request outlives the cabinet: a later cabinet fails at once with kErrorCancelled and
  // writes nothing.
  MakeCabinet("B.CAB", {{"d.txt", "d"}});
  EXPECT_FALSE(Extract("B.CAB"));
  EXPECT_EQ(LastError::Code(), kErrorCancelled);
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "d.txt"));
}

TEST_F(ExtractionTest, ALockedFileIsReplacedAtTheNextRestart) {
  MakeCabinet("A.CAB", {{"data/l.mdb", "new content"}, {"data/m.txt", "next"}});
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  // Another holder takes an fcntl write lock on L.MDB. WaitUntilHeld makes sure the lock is in
  // place before extraction starts.
  test::LockHolder holder(test::LockKind::kFcntlWrite, locked);
  ASSERT_TRUE(holder.WaitUntilHeld());

  // The cabinet names l.mdb in lower case. It matches the locked L.MDB, which keeps its content
  // while the new content waits for a restart.
  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_TRUE(helper.Run().RebootNeeded());
  EXPECT_EQ(ProductFile("data/L.MDB"), "old content");
  EXPECT_EQ(ProductFile("data/m.txt"), "next");  // the run goes on
  // The log line spells the file as the cabinet does, not as the locked file on disk.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"REBOOT, LOCKED FILE :" + install.productDir() +
                                                  "data/l.mdb<_"}));

  std::vector<PendingRename> pending;
  ASSERT_EQ(ReadPendingRenames(*install.t.registry, pending), kRegOk);
  ASSERT_EQ(pending.size(), 1u);
  // The single pending rename moves a waiting file onto the locked file; the waiting file sits in
  // the same directory and already holds the new content.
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
  // Both names have the ~waiting….tmp form, and only the second is scheduled to replace L.MDB.
  const std::string abandoned = install.t.dir.Write("product/data/~waiting0123abcd.tmp", "new c");
  const std::string scheduled = install.t.dir.Write("product/data/~waiting89abcdef.tmp", "new");
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  ASSERT_TRUE(install.t.restart.ScheduleReplace(scheduled, locked));

  ASSERT_TRUE(Extract("A.CAB"));
  EXPECT_EQ(Names(install.productDir() + "data"),
            (std::vector<std::string>{"L.MDB", "m.txt", "~waiting89abcdef.tmp"}));
}

TEST_F(ExtractionTest, AReplacementWaitsForTheWholeCabinet) {
  const std::string cabinet = MakeCabinet(
      "A.CAB", {{"data/l.mdb", "new content"}, {"data/z.bin", test::NoiseBytes(200000)}});
  ASSERT_EQ(truncate(cabinet.c_str(), 100000), 0);  // the second file's data is cut off
  const std::string locked = install.t.dir.Write("product/data/L.MDB", "old content");
  test::LockHolder holder(test::LockKind::kFcntlWrite, locked);
  ASSERT_TRUE(holder.WaitUntilHeld());

  // The cabinet fails on its cut-off second entry, after l.mdb was already handled for the locked
  // L.MDB.
  EXPECT_FALSE(Extract("A.CAB"));
  // Its waiting file is gone with the cabinet: nothing waits for a restart.
  EXPECT_FALSE(helper.Run().RebootNeeded());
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
  // Expected answers: 1 for a regular file matched in any case, even with trailing slashes on the
  // directory; 0 when the name is absent or is a directory; -1 when the directory itself does not
  // exist.
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "hs2.cab"), 1);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1") + "//", "HS2.CAB"), 1);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "SUB.CAB"), 0);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd1"), "OTHER.CAB"), 0);
  EXPECT_EQ(CabExistsInDir(fs, dir.Sub("cd9"), "HS2.CAB"), -1);
}

class DiscPromptTest : public test::MediumFixture {
 protected:
  // Unlike ExtractionTest, extract mode is not switched on; only the window is set.
  DiscPromptTest() { helper.Dialog().SetWindow(&install.t.window); }
  // A CabFileInfo with just a name and a disc number set.
  CabFileInfo Cabinet(int disk) {
    CabFileInfo info;
    info.name = "HS2._.DE.CAB";
    info.disk = disk;
    return info;
  }
  // Creates the directory below the test directory and returns its path.
  std::string Disc(const std::string& name) {
    const std::string dir = install.t.dir.Sub(name);
    install.t.fs.CreateDirectories(dir);
    return dir;
  }
  // The found texts have no line end: the next text continues the line.
  std::string Log() const { return install.LogText(); }
};

TEST_F(DiscPromptTest, TheNextDiscIsFoundBesideTheLastOne) {
  helper.Run().SetSourceDir(Disc("media/CD1"));
  // The cabinet is written in lower case into CD2, a sibling of the source CD1. The prompt finds
  // it without asking the user and switches the source directory.
  MakeCabinet("hs2._.de.cab", {{"a.txt", "a"}}, Disc("media/CD2"));
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), 0);
  EXPECT_EQ(helper.Run().SourceDir(), install.t.dir.Sub("media/CD2"));
  EXPECT_TRUE(install.t.ui.directoryPrompts.empty());
  EXPECT_EQ(Log(), "DISK 2;OK 1   ;\n");
  EXPECT_EQ(helper.PromptForDisk(Cabinet(2)), 0);  // now in sourceDir itself
  EXPECT_EQ(Log(), "DISK 2;OK 1   ;DISK 2;OK 1   ;\n");
}

// How a prompt for disc 2 or 3 ends, with the run's last disc in media/DATA.
struct DiscAnswer {
  const char* label;
  // A silent dialog must show no directory prompt.
  bool silent;
  int disk;
  const char* answer;  // as chosen, below the test's directory; nullptr cancels
  // Whether the test writes the cabinet into the chosen directory before prompting.
  bool answerHoldsTheCabinet;
  // The expected return of PromptForDisk; the rows use 0, -3 and -4.
  int result;
  const char* sourceDir;  // afterwards, below the test's directory
  const char* log;        // "{dir}" stands for the test's directory
};

class DiscAnswerTest : public DiscPromptTest, public ::testing::WithParamInterface<DiscAnswer> {};

TEST_P(DiscAnswerTest, TheAnswerDecidesTheSourceAndTheLog) {
  const DiscAnswer& c = GetParam();
  helper.Dialog().SetSilent(c.silent);
  helper.Run().SetSourceDir(Disc("media/DATA"));
  if (c.answer != nullptr) {
    const std::string_view answer = c.answer;
    const std::string chosen =
        Disc(std::string(answer.substr(0, answer.find_last_not_of('/') + 1)));
    if (c.answerHoldsTheCabinet) MakeCabinet("HS2._.DE.CAB", {{"a.txt", "a"}}, chosen);
    // The answer keeps its trailing slash as given, while the expected sourceDir of that row has
    // none.
    install.t.ui.directoryAnswers = {install.t.dir.Sub(answer)};
  }

  EXPECT_EQ(helper.PromptForDisk(Cabinet(c.disk)), c.result);

  if (c.silent) {
    EXPECT_TRUE(install.t.ui.directoryPrompts.empty());
  } else {
    ASSERT_EQ(install.t.ui.directoryPrompts.size(), 1u);
    const auto& prompt = install.t.ui.directoryPrompts[0];
    EXPECT_EQ(prompt.title, "Setup : CD " + std::to_string(c.disk) + " ");
    EXPECT_EQ(prompt.startDir, install.t.dir.Sub("media/DATA"));
    EXPECT_EQ(prompt.fileName, "HS2._.DE.CAB");
  }
  EXPECT_EQ(helper.Run().SourceDir(), install.t.dir.Sub(c.sourceDir));
  std::string log = c.log;
  // Every occurrence of the five-character placeholder {dir} is replaced by the test directory's
  // path.
  for (size_t at; (at = log.find("{dir}")) != std::string::npos;) {
    log.replace(at, 5, install.t.dir.path());
  }
  EXPECT_EQ(Log(), log);
}

// A silent run and a directory without the cabinet both give -4, and a cancel gives -3. Only the
// cancel and the successful answer log an entry. A wrong directory still becomes the source
// directory.
const DiscAnswer kDiscAnswers[] = {
    {"ASilentRunNeverAsks", true, 2, nullptr, false, -4, "media/DATA", ""},
    {"TheUserIsAskedForTheDisc", false, 3, "other/third/", true, 0, "other/third",
     "DISK 3;OK 3   ;{dir}/other/third/HS2._.DE.CAB<__\n"},
    {"AChosenDirectoryWithoutTheCabinetIsNoAnswer", false, 2, "other/wrong", false, -4,
     "other/wrong", ""},
    {"ACancelledPromptIsLogged", false, 2, nullptr, false, -3, "media/DATA",
     "DISK 2;CANCEL ;{dir}/media/DATA/HS2._.DE.CAB<__\n"},
};
INSTANTIATE_TEST_SUITE_P(Prompts, DiscAnswerTest, ::testing::ValuesIn(kDiscAnswers),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace tavo
