// Replacements at restart recorded in a real store file, and the restart command.
#include "platform/restart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The prefix written before each path in a pending rename entry; a target that also starts with !
// marks a replacement.
const std::string kNt = "\\??\\";

std::unique_ptr<Registry> OpenStore(const std::string& file, bool readOnly = false) {
  std::string error;
  // Opens for reading only or creates the store; a null registry is recorded as a failure with its
  // error text but still returned.
  std::unique_ptr<Registry> registry = OpenSqliteRegistry(file, &error, readOnly ? StoreOpening::kReadOnly : StoreOpening::kCreate);
  EXPECT_NE(registry, nullptr) << error;
  return registry;
}

// The value as a fresh connection reads it from the store's own path.
RegValue StoredValue(const std::string& storeFile) {
  RegValue value;
  std::unique_ptr<Registry> registry = OpenStore(storeFile, true);
  // A separate read-only connection sees only committed data; when the key is missing the value is
  // left as default-constructed.
  auto key = registry->OpenKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                               reg_access::kRead, RegView::k64);
  if (key) key->QueryValue("PendingFileRenameOperations", value);
  return value;
}

std::vector<PendingRename> StoredRenames(const std::string& storeFile) {
  std::vector<PendingRename> renames;
  std::unique_ptr<Registry> registry = OpenStore(storeFile, true);
  // Decodes the stored pairs through a fresh read-only connection and fails the test if the read
  // fails.
  EXPECT_EQ(ReadPendingRenames(*registry, renames), kRegOk);
  return renames;
}

// While it lives, the stores opened count how often their write-ahead log is synced
// to disk: the VFS every connection gets by default, wrapped.
class WalSyncCounter {
 public:
  WalSyncCounter() {
    // Copies the default VFS under a new name, widens each file handle to hold the wrapper header
    // followed by the real handle, and registers the copy as the default, so only stores opened
    // after construction go through Open.
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "wal-sync-counter";
    // Each handle is a File followed directly by the real VFS's handle, which Real reaches as this
    // + 1; alignas(8) keeps that trailing handle aligned.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = &Open;
    instance_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~WalSyncCounter() {
    // Makes the real VFS the default again; the tests declare the counter before their fixture, so
    // every connection through the wrapper is closed first.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    instance_ = nullptr;
  }
  int syncs() const { return syncs_; }

 private:
  struct alignas(8) File {
    sqlite3_file base;
    bool wal;
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  // Valid because base is the first member of File, so the handle SQLite passes is the File
  // itself.
  static File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  static const sqlite3_io_methods* Methods(sqlite3_file* file) {
    return Of(file)->Real()->pMethods;
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    File* f = Of(file);
    // Stays null unless the real open yields a method table, so SQLite does not call xClose
    // through the wrapper on a failed open.
    f->base.pMethods = nullptr;
    // Only write-ahead log files are counted, recognised by the open flag SQLite passes.
    f->wal = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = instance_->real_->xOpen(instance_->real_, name, f->Real(), flags, outFlags);
    if (f->Real()->pMethods != nullptr) f->base.pMethods = &kMethods;
    return rc;
  }
  // Counts before forwarding, so a failed sync of the log is counted too.
  static int Sync(sqlite3_file* file, int flags) {
    if (Of(file)->wal) ++instance_->syncs_;
    return Methods(file)->xSync(Of(file)->Real(), flags);
  }

  // Version 3 of the method table, so the shared-memory and memory-map entries used in WAL mode
  // are forwarded too; every entry passes the call to the real handle.
  static constexpr sqlite3_io_methods kMethods = {
      3,
      [](sqlite3_file* f) { return Methods(f)->xClose(Of(f)->Real()); },
      [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return Methods(f)->xRead(Of(f)->Real(), b, n, o);
      },
      [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return Methods(f)->xWrite(Of(f)->Real(), b, n, o);
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        return Methods(f)->xTruncate(Of(f)->Real(), size);
      },
      &Sync,
      [](sqlite3_file* f, sqlite3_int64* size) {
        return Methods(f)->xFileSize(Of(f)->Real(), size);
      },
      [](sqlite3_file* f, int lock) { return Methods(f)->xLock(Of(f)->Real(), lock); },
      [](sqlite3_file* f, int lock) { return Methods(f)->xUnlock(Of(f)->Real(), lock); },
      [](sqlite3_file* f, int* out) { return Methods(f)->xCheckReservedLock(Of(f)->Real(), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return Methods(f)->xFileControl(Of(f)->Real(), op, arg);
      },
      [](sqlite3_file* f) { return Methods(f)->xSectorSize(Of(f)->Real()); },
      [](sqlite3_file* f) { return Methods(f)->xDeviceCharacteristics(Of(f)->Real()); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Methods(f)->xShmMap(Of(f)->Real(), region, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return Methods(f)->xShmLock(Of(f)->Real(), offset, n, flags);
      },
      [](sqlite3_file* f) { Methods(f)->xShmBarrier(Of(f)->Real()); },
      [](sqlite3_file* f, int remove) { return Methods(f)->xShmUnmap(Of(f)->Real(), remove); },
      [](sqlite3_file* f, sqlite3_int64 offset, int n, void** out) {
        return Methods(f)->xFetch(Of(f)->Real(), offset, n, out);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
        return Methods(f)->xUnfetch(Of(f)->Real(), offset, p);
      },
  };

  // The static callbacks reach the live counter through this pointer, so only one counter may
  // exist at a time.
  static inline WalSyncCounter* instance_ = nullptr;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
  // Atomic because a connection in any thread may sync through the wrapper.
  std::atomic<int> syncs_{0};
};

// A real store and file system, with the real services around them.
struct RestartFixture {
  // Members are built in order: the store file from dir, the registry from the file, and restart
  // last, binding references to the registry and services declared above it.
  TempDir dir;
  std::string storeFile = dir.Sub("var/registry.db");
  std::unique_ptr<Registry> registry = OpenStore(storeFile);
  PosixFileSystem fs;
  PosixProcessRunner processes;
  PosixEnvironment env;
  RegistryRestart restart{*registry, fs, processes, env};
};

TEST(RegistryRestartTest, RecordsEachReplacementAsAPairInOrder) {
  RestartFixture f;
  const std::string a = f.dir.Write("product/data/a.dat", "old a");
  const std::string aTemp = f.dir.Write("product/data/tmp1", "new a");
  const std::string b = f.dir.Write("product/b.dat", "old b");
  const std::string bTemp = f.dir.Write("product/tmp2", "new b");

  // The first pair is written by the fixture's connection and the second by another connection to
  // the same file, which must extend the list rather than replace it.
  ASSERT_TRUE(f.restart.ScheduleReplace(aTemp, a)) << LastError::Text();
  // A second writer with its own connection appends to what the first recorded.
  std::unique_ptr<Registry> other = OpenStore(f.storeFile);
  RegistryRestart second{*other, f.fs, f.processes, f.env};
  ASSERT_TRUE(second.ScheduleReplace(bTemp, b)) << LastError::Text();

  const RegValue value = StoredValue(f.storeFile);
  EXPECT_EQ(value.type, RegType::kMultiString);
  // Each replacement is two entries, the new file with the prefix and then the target with ! and
  // the prefix, in the order scheduled.
  EXPECT_EQ(value.data,
            RegMultiStringData({kNt + aTemp, "!" + kNt + a, kNt + bTemp, "!" + kNt + b}));
  // The new content stays where it was written until the system starts again.
  EXPECT_EQ(TempDir::Read(a), "old a");
  EXPECT_EQ(TempDir::Read(aTemp), "new a");
}

TEST(RegistryRestartTest, ConcurrentWritersLoseNoPair) {
  TempDir dir;
  const std::string storeFile = dir.Sub("registry.db");
  // The store is created once and this connection closed at once, so the threads only ever open an
  // existing file.
  OpenStore(storeFile);  // created once, before the writers race
  constexpr int kWriters = 4;
  constexpr int kPairsEach = 25;
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    // Each thread has its own connection and services; failures are counted per writer instead of
    // asserted inside the thread.
    writers.emplace_back([&, w] {
      std::unique_ptr<Registry> registry = OpenStore(storeFile);
      PosixFileSystem fs;
      PosixProcessRunner processes;
      PosixEnvironment env;
      RegistryRestart restart{*registry, fs, processes, env};
      for (int i = 0; i < kPairsEach; ++i) {
        // The name holds the writer digit and sequence number so the check below can recover both;
        // these files are never created, yet scheduling succeeds.
        const std::string name = dir.Sub("w" + std::to_string(w) + "_" + std::to_string(i));
        if (!restart.ScheduleReplace(name + ".tmp", name)) ++failures[w];
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_THAT(failures, ElementsAreArray(std::vector<int>(kWriters, 0)));

  // Every pair is there, and each writer's pairs keep the order it wrote them in.
  const std::vector<PendingRename> renames = StoredRenames(storeFile);
  ASSERT_EQ(renames.size(), static_cast<size_t>(kWriters * kPairsEach));
  std::vector<int> next(kWriters, 0);
  // Pairs of different writers may interleave, but next[w] demands that each writer's own appear
  // as 0, 1, 2 and so on.
  for (const PendingRename& rename : renames) {
    const std::string name = FileNameOf(PendingRenamePath(rename.target));
    // The second character is the writer digit, which holds as long as kWriters stays below 10.
    const int w = name[1] - '0';
    ASSERT_EQ(name, "w" + std::to_string(w) + "_" + std::to_string(next[w])) << name;
    EXPECT_EQ(rename.source, kNt + dir.Sub(name + ".tmp"));
    ++next[w];
  }
}

TEST(RegistryRestartTest, RecordsTheSpellingOnDisk) {
  RestartFixture f;
  f.dir.Write("product/data/old.mdb", "old");
  const std::string temp = f.dir.Write("product/data/tmp3", "new");
  // The target is given in other case and with a dot component; the record uses the spelling found
  // on disk, the lower-case path written above.
  ASSERT_TRUE(f.restart.ScheduleReplace(temp, f.dir.Sub("Product/DATA/./Old.MDB")))
      << LastError::Text();
  EXPECT_THAT(
      StoredRenames(f.storeFile),
      ElementsAre(PendingRename{kNt + temp, "!" + kNt + f.dir.Sub("product/data/old.mdb")}));
}

TEST(RegistryRestartTest, APathThatIsNotUtf8IsRecordedByteForByte) {
  RestartFixture f;
  // Byte 0xE4 on its own is not valid UTF-8, yet the path must be stored exactly as given.
  const std::string target = f.dir.Write("Datentr\xe4ger/old.dat", "old");
  const std::string temp = f.dir.Write("Datentr\xe4ger/tmp4", "new");
  ASSERT_TRUE(f.restart.ScheduleReplace(temp, target)) << LastError::Text();
  EXPECT_THAT(StoredRenames(f.storeFile),
              ElementsAre(PendingRename{kNt + temp, "!" + kNt + target}));
}

TEST(RegistryRestartTest, RefusesWhatCannotBeRecorded) {
  RestartFixture f;
  const std::string target = f.dir.Write("product/a.dat", "old");
  const std::string temp = f.dir.Write("product/tmp", "new");
  const std::string elsewhere = f.dir.Write("other/tmp", "new");
  struct Case {
    const char* what;
    std::string temp;
    std::string target;
  };
  // Each case breaks one rule: both paths must be absolute, a target is required, and the new file
  // must lie in the target's directory; each fails with EINVAL and a real message and records
  // nothing.
  const Case cases[] = {
      {"relative new file", "product/tmp", target},
      {"relative target", temp, "product/a.dat"},
      {"empty target", temp, ""},
      {"another directory", elsewhere, target},
  };
  for (const Case& c : cases) {
    LastError::Clear();
    EXPECT_FALSE(f.restart.ScheduleReplace(c.temp, c.target)) << c.what;
    EXPECT_EQ(LastError::Code(), EINVAL) << c.what;
    EXPECT_NE(LastError::Text(), "unknown error") << c.what;
  }
  EXPECT_TRUE(StoredRenames(f.storeFile).empty());

  // A store this process may only read.
  std::unique_ptr<Registry> readOnly = OpenStore(f.storeFile, true);
  RegistryRestart refused{*readOnly, f.fs, f.processes, f.env};
  LastError::Clear();
  EXPECT_FALSE(refused.ScheduleReplace(temp, target));
  EXPECT_EQ(LastError::Code(), EACCES);
  EXPECT_TRUE(StoredRenames(f.storeFile).empty());
}

// The pairs of a real store, with their waiting files made as the setup makes them.
struct WaitingFixture : RestartFixture {
  std::string Waiting(const std::string& relativeDir, const std::string& content) {
    // Makes a uniquely named file with the waiting-file prefix in the given directory, checks that
    // its name is recognised as a waiting file, then fills it.
    const std::string path = fs.CreateUniqueFile(dir.Sub(relativeDir), kWaitingFilePrefix);
    EXPECT_FALSE(path.empty()) << LastError::Text();
    EXPECT_TRUE(IsWaitingFileName(FileNameOf(path))) << path;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST(RegistryRestartTest, AFileWrittenInPlaceCancelsItsPendingReplacement) {
  WaitingFixture f;
  const std::string a = f.dir.Write("product/data/a.dat", "old a");
  const std::string b = f.dir.Write("product/data/b.dat", "old b");
  const std::string c = f.dir.Write("product/c.dat", "old c");
  const std::string aWaiting = f.Waiting("product/data", "a from the first run");
  const std::string bWaiting = f.Waiting("product/data", "b from the first run");
  ASSERT_TRUE(f.restart.ScheduleReplace(aWaiting, a)) << LastError::Text();
  ASSERT_TRUE(f.restart.ScheduleReplace(bWaiting, b)) << LastError::Text();
  // Another tool's pair for a: cancelled too, but its new file is not ours to remove.
  const std::string foreign = f.dir.Write("product/data/foreign.new", "foreign");
  // A pair added directly, with a new file that is not named as a waiting file, so cancelling it
  // must leave that file in place.
  ASSERT_EQ(AppendPendingRename(*f.registry, {kNt + foreign, "!" + kNt + a}), kRegOk);

  // The next run writes a in place (spelled in other case) and meets c in use.
  f.dir.Write("product/data/a.dat", "a from the second run");
  const std::string cWaiting = f.Waiting("product", "c from the second run");
  // The first list names targets written in place, here given in other case; the second adds fresh
  // pairs. Every pair for a goes and a's waiting file is deleted, while c's pair is appended after
  // b's.
  ASSERT_TRUE(f.restart.UpdateReplacements({f.dir.Sub("product/DATA/A.dat")}, {{cWaiting, c}}))
      << LastError::Text();

  EXPECT_THAT(StoredRenames(f.storeFile),
              ElementsAre(PendingRename{kNt + bWaiting, "!" + kNt + b},
                          PendingRename{kNt + cWaiting, "!" + kNt + c}));
  EXPECT_FALSE(std::filesystem::exists(aWaiting));
  EXPECT_EQ(TempDir::Read(foreign), "foreign");
  EXPECT_EQ(TempDir::Read(bWaiting), "b from the first run");
  EXPECT_EQ(TempDir::Read(a), "a from the second run");

  // Writing the last pending target in place leaves no value behind.
  ASSERT_TRUE(f.restart.UpdateReplacements({b, c}, {})) << LastError::Text();
  EXPECT_EQ(StoredValue(f.storeFile).type, RegType::kNone);
  EXPECT_FALSE(std::filesystem::exists(bWaiting));
  EXPECT_FALSE(std::filesystem::exists(cWaiting));
}

TEST(RegistryRestartTest, AScheduledReplacementIsOnDiskBeforeItIsReported) {
  // Built before the fixture, so the fixture's store opens through the wrapper and is closed
  // before the wrapper is removed.
  WalSyncCounter counter;
  WaitingFixture f;
  const std::string target = f.dir.Write("product/a.dat", "old");
  const std::string waiting = f.Waiting("product", "new");
  auto key = f.registry->CreateKey("SOFTWARE\\Other", reg_access::kAllAccess, RegView::k64);
  ASSERT_NE(key, nullptr);
  // Written before any count is taken, so the baselines below start after the key and its first
  // value exist.
  ASSERT_EQ(key->SetValue("warm", RegType::kDword, RegDwordData(1)), kRegOk);

  // Other writes are left to the store's own pace...
  int before = counter.syncs();
  ASSERT_EQ(key->SetValue("plain", RegType::kDword, RegDwordData(2)), kRegOk);
  EXPECT_EQ(counter.syncs(), before);
  // ...a replacement is not: the next start must find it after a power cut.
  before = counter.syncs();
  ASSERT_TRUE(f.restart.ScheduleReplace(waiting, target)) << LastError::Text();
  // Scheduling must sync the log at least once, so the pair survives a power cut; the plain write
  // after it is again not synced, so durability does not carry over to the connection.
  EXPECT_GT(counter.syncs(), before);
  before = counter.syncs();
  ASSERT_EQ(key->SetValue("after", RegType::kDword, RegDwordData(3)), kRegOk);
  EXPECT_EQ(counter.syncs(), before);

  // Nothing to record or cancel: the store is not even written.
  before = counter.syncs();
  // No pending pair has this target and no new pair is given, so nothing is written and nothing
  // synced.
  ASSERT_TRUE(f.restart.UpdateReplacements({f.dir.Sub("product/other.dat")}, {}));
  EXPECT_EQ(counter.syncs(), before);

  // Within another transaction durability cannot be promised.
  EXPECT_EQ(f.registry->RunInTransaction(
                [&] { return f.registry->RunInDurableTransaction([] { return kRegOk; }); }),
            kRegInvalidParameter);
}

// Entries as Windows writes them and as other tools may: with or without the
// prefix, a deletion (empty target) anywhere, a list without its terminator.
TEST(PendingRenamesTest, DecodesPairsFromTheStoredEntries) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // each written with its null
    bool terminated;                   // the list's closing null
    std::vector<PendingRename> pairs;
  };
  // Decoding tolerates a missing terminator and drops a source left without its target, but once
  // the terminator is present a lone source pairs with an empty target.
  const Case cases[] = {
      {"empty", {}, true, {}},
      {"nothing at all", {}, false, {}},
      {"one pair", {kNt + "/p/t", "!" + kNt + "/p/a"}, true, {{kNt + "/p/t", "!" + kNt + "/p/a"}}},
      {"deletion between replacements",
       {kNt + "/p/t1", "!" + kNt + "/p/a", kNt + "/p/gone", "", "/p/t2", "!/p/b"},
       true,
       {{kNt + "/p/t1", "!" + kNt + "/p/a"}, {kNt + "/p/gone", ""}, {"/p/t2", "!/p/b"}}},
      {"deletion last", {kNt + "/p/gone", ""}, true, {{kNt + "/p/gone", ""}}},
      {"no terminator", {"/p/t", "/p/a"}, false, {{"/p/t", "/p/a"}}},
      {"data ends after a source", {"/p/t", "/p/a", "/p/half"}, false, {{"/p/t", "/p/a"}}},
      // As on Windows, the list's closing null then reads as an empty target.
      {"source before the closing null",
       {"/p/t", "/p/a", "/p/x"},
       true,
       {{"/p/t", "/p/a"}, {"/p/x", ""}}},
      {"non-ASCII names",
       {"/p/\xc3\xa4.tmp", "!/p/\xc3\xa4"},
       true,
       {{"/p/\xc3\xa4.tmp", "!/p/\xc3\xa4"}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    for (const std::string& entry : c.entries) {
      std::vector<uint8_t> one = RegStringData(entry);
      data.insert(data.end(), one.begin(), one.end());
    }
    if (c.terminated) data.insert(data.end(), {0, 0});
    EXPECT_EQ(DecodePendingRenames(data), c.pairs) << c.what;
    // Only input that is terminated and holds whole pairs must survive encoding back byte for
    // byte.
    if (c.terminated && c.entries.size() % 2 == 0) {
      EXPECT_EQ(EncodePendingRenames(c.pairs), data) << c.what;
    }
  }
}

TEST(PendingRenamesTest, ReadsPathsWithOrWithoutThePrefix) {
  struct Case {
    std::string entry;
    std::string path;
    bool replaces;
  };
  // The prefix is stripped only when it matches exactly after an optional !, and only ! marks a
  // replacement; an empty entry is neither.
  const Case cases[] = {
      {kNt + "/p/a", "/p/a", false},
      {"!" + kNt + "/p/a", "/p/a", true},
      {"/p/a", "/p/a", false},
      {"!/p/a", "/p/a", true},
      {"", "", false},
      {"\\?\\/p/a", "\\?\\/p/a", false},  // not the prefix: kept as written
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PendingRenamePath(c.entry), c.path) << c.entry;
    EXPECT_EQ(PendingRenameReplaces(c.entry), c.replaces) << c.entry;
  }
}

TEST(PendingRenamesTest, RemovingKeepsWhatOthersAddedMeanwhile) {
  TempDir dir;
  const std::string storeFile = dir.Sub("registry.db");
  std::unique_ptr<Registry> registry = OpenStore(storeFile);
  const PendingRename first{kNt + "/p/t1", "!" + kNt + "/p/a"};
  // An empty target marks a deletion.
  const PendingRename second{kNt + "/p/t2", ""};
  const PendingRename later{kNt + "/p/t3", "!" + kNt + "/p/c"};
  ASSERT_EQ(AppendPendingRename(*registry, first), kRegOk);
  ASSERT_EQ(AppendPendingRename(*registry, second), kRegOk);
  std::vector<PendingRename> handled;
  ASSERT_EQ(ReadPendingRenames(*registry, handled), kRegOk);
  ASSERT_THAT(handled, ElementsAre(first, second));

  // Another process records one more while the first are carried out.
  std::unique_ptr<Registry> other = OpenStore(storeFile);
  ASSERT_EQ(AppendPendingRename(*other, later), kRegOk);

  // Removal drops exactly the pairs read earlier, matched by value, and keeps later, which another
  // connection appended after that read.
  ASSERT_EQ(RemovePendingRenames(*registry, handled), kRegOk);
  EXPECT_THAT(StoredRenames(storeFile), ElementsAre(later));

  // Nothing left: the value goes, and removing again is no error.
  ASSERT_EQ(RemovePendingRenames(*registry, {later}), kRegOk);
  EXPECT_EQ(StoredValue(storeFile).type, RegType::kNone);
  EXPECT_EQ(RemovePendingRenames(*registry, {later}), kRegOk);
}

TEST(PendingRenamesTest, NothingIsPendingInAnEmptyStore) {
  TempDir dir;
  std::unique_ptr<Registry> registry = OpenStore(dir.Sub("registry.db"));
  // Preset with a stale pair to show that the output is cleared when nothing is stored.
  std::vector<PendingRename> renames{{"stale", ""}};
  EXPECT_EQ(ReadPendingRenames(*registry, renames), kRegOk);
  EXPECT_TRUE(renames.empty());
}

// The restart command is a small script that records how it was called.
class RestartNowTest : public ::testing::Test {
 protected:
  std::string Script(const std::string& name, const std::string& body) {
    // Writes a shell script under bin and makes it executable by its owner; each body records its
    // arguments in record_.
    const std::string path = dir_.Write("bin/" + name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  TempDir dir_;
  std::string record_ = dir_.Sub("ran.txt");
  std::unique_ptr<Registry> registry_ = std::make_unique<test::StoreFile>();
  PosixFileSystem fs_;
  PosixProcessRunner processes_;
  PosixEnvironment env_;
  // Declared after the registry and the services, which it binds by reference.
  RegistryRestart restart_{*registry_, fs_, processes_, env_};
  test::ScopedEnv vars_;
};

TEST_F(RestartNowTest, RunsTheConfiguredCommandLine) {
  const std::string reboot = Script("reboot", "echo \"$1|$2\" > '" + record_ + "'\n");
  // The quoted script path, then now, then two words kept as a single argument by its quotes.
  vars_.Set("TAVO_REBOOT_COMMAND", QuoteArgument(reboot) + " now 'two words'");
  EXPECT_TRUE(restart_.RestartNow()) << LastError::Text();
  EXPECT_EQ(TempDir::Read(record_), "now|two words\n");
}

TEST_F(RestartNowTest, RunsSystemctlRebootWhenNothingIsConfigured) {
  // PATH holds only the stand-in, so the machine's own systemctl cannot be reached.
  Script("systemctl", "echo \"$*\" > '" + record_ + "'\n");
  vars_.Set("PATH", dir_.Sub("bin"));
  // An unset and an empty variable both fall back to systemctl reboot, found through PATH.
  for (const char* configured : {static_cast<const char*>(nullptr), ""}) {
    std::filesystem::remove(record_);
    vars_.Set("TAVO_REBOOT_COMMAND", configured);
    EXPECT_TRUE(restart_.RestartNow()) << LastError::Text();
    EXPECT_EQ(TempDir::Read(record_), "reboot\n");
  }
}

TEST_F(RestartNowTest, ReportsACommandThatFailsOrCannotStart) {
  const std::string failing = Script("refuse", "echo ran > '" + record_ + "'\nexit 3\n");
  vars_.Set("TAVO_REBOOT_COMMAND", failing);
  LastError::Clear();
  EXPECT_FALSE(restart_.RestartNow());
  EXPECT_EQ(TempDir::Read(record_), "ran\n");
  // The script ran, but its non-zero exit is reported with its code.
  EXPECT_THAT(LastError::Text(), ::testing::HasSubstr("exit code 3"));

  // A program that does not exist yields ENOENT; the unbalanced quote below cannot be split and
  // yields EINVAL.
  vars_.Set("TAVO_REBOOT_COMMAND", dir_.Sub("bin/missing"));
  LastError::Clear();
  EXPECT_FALSE(restart_.RestartNow());
  EXPECT_EQ(LastError::Code(), ENOENT);

  vars_.Set("TAVO_REBOOT_COMMAND", "'unterminated");
  LastError::Clear();
  EXPECT_FALSE(restart_.RestartNow());
  EXPECT_EQ(LastError::Code(), EINVAL);
}

}  // namespace
}  // namespace tavo
