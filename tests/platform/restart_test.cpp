// Replacements at restart recorded in a real store file, and the restart command.
#include "platform/restart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kNt = "\\??\\";

std::unique_ptr<Registry> OpenStore(const std::string& file, bool readOnly = false) {
  std::string error;
  std::unique_ptr<Registry> registry = OpenSqliteRegistry(file, &error, readOnly);
  EXPECT_NE(registry, nullptr) << error;
  return registry;
}

// The value as a fresh connection reads it from the store's own path.
RegValue StoredValue(const std::string& storeFile) {
  RegValue value;
  std::unique_ptr<Registry> registry = OpenStore(storeFile, true);
  auto key = registry->OpenKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                               reg_access::kRead, RegView::k64);
  if (key) key->QueryValue("PendingFileRenameOperations", value);
  return value;
}

std::vector<PendingRename> StoredRenames(const std::string& storeFile) {
  std::vector<PendingRename> renames;
  std::unique_ptr<Registry> registry = OpenStore(storeFile, true);
  EXPECT_EQ(ReadPendingRenames(*registry, renames), kRegOk);
  return renames;
}

// A real store and file system, with the real services around them.
struct RestartFixture {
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

  ASSERT_TRUE(f.restart.ScheduleReplace(aTemp, a)) << LastError::Text();
  // A second writer with its own connection appends to what the first recorded.
  std::unique_ptr<Registry> other = OpenStore(f.storeFile);
  RegistryRestart second{*other, f.fs, f.processes, f.env};
  ASSERT_TRUE(second.ScheduleReplace(bTemp, b)) << LastError::Text();

  const RegValue value = StoredValue(f.storeFile);
  EXPECT_EQ(value.type, RegType::kMultiString);
  EXPECT_EQ(value.data,
            RegMultiStringData({kNt + aTemp, "!" + kNt + a, kNt + bTemp, "!" + kNt + b}));
  // The new content stays where it was written until the system starts again.
  EXPECT_EQ(TempDir::Read(a), "old a");
  EXPECT_EQ(TempDir::Read(aTemp), "new a");
}

TEST(RegistryRestartTest, ConcurrentWritersLoseNoPair) {
  TempDir dir;
  const std::string storeFile = dir.Sub("registry.db");
  OpenStore(storeFile);  // created once, before the writers race
  constexpr int kWriters = 4;
  constexpr int kPairsEach = 25;
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::unique_ptr<Registry> registry = OpenStore(storeFile);
      PosixFileSystem fs;
      PosixProcessRunner processes;
      PosixEnvironment env;
      RegistryRestart restart{*registry, fs, processes, env};
      for (int i = 0; i < kPairsEach; ++i) {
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
  for (const PendingRename& rename : renames) {
    const std::string name = FileNameOf(PendingRenamePath(rename.target));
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
  ASSERT_TRUE(f.restart.ScheduleReplace(temp, f.dir.Sub("Product/DATA/./Old.MDB")))
      << LastError::Text();
  EXPECT_THAT(
      StoredRenames(f.storeFile),
      ElementsAre(PendingRename{kNt + temp, "!" + kNt + f.dir.Sub("product/data/old.mdb")}));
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

// Entries as Windows writes them and as other tools may: with or without the
// prefix, a deletion (empty target) anywhere, a list without its terminator.
TEST(PendingRenamesTest, DecodesPairsFromTheStoredEntries) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // each written with its null
    bool terminated;                   // the list's closing null
    std::vector<PendingRename> pairs;
  };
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
  std::vector<PendingRename> renames{{"stale", ""}};
  EXPECT_EQ(ReadPendingRenames(*registry, renames), kRegOk);
  EXPECT_TRUE(renames.empty());
}

// The restart command is a small script that records how it was called.
class RestartNowTest : public ::testing::Test {
 protected:
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.Write("bin/" + name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  TempDir dir_;
  std::string record_ = dir_.Sub("ran.txt");
  std::unique_ptr<Registry> registry_ = MakeMemoryRegistry();
  PosixFileSystem fs_;
  PosixProcessRunner processes_;
  PosixEnvironment env_;
  RegistryRestart restart_{*registry_, fs_, processes_, env_};
  test::ScopedEnv vars_;
};

TEST_F(RestartNowTest, RunsTheConfiguredCommandLine) {
  const std::string reboot = Script("reboot", "echo \"$1|$2\" > '" + record_ + "'\n");
  vars_.Set("TAVO_REBOOT_COMMAND", QuoteArgument(reboot) + " now 'two words'");
  EXPECT_TRUE(restart_.RestartNow()) << LastError::Text();
  EXPECT_EQ(TempDir::Read(record_), "now|two words\n");
}

TEST_F(RestartNowTest, RunsSystemctlRebootWhenNothingIsConfigured) {
  // PATH holds only the stand-in, so the machine's own systemctl cannot be reached.
  Script("systemctl", "echo \"$*\" > '" + record_ + "'\n");
  vars_.Set("PATH", dir_.Sub("bin"));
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
  EXPECT_THAT(LastError::Text(), ::testing::HasSubstr("exit code 3"));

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
