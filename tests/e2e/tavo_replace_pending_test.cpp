// tavo-replace-pending run as the boot-time unit runs it, against a store and a
// product directory in a temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "support/cabinet_packing.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/stored_installation.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Result = test::ProgramResult;

// Runs tavo-replace-pending against a temporary store and product tree, after recording pending
// renames either as the setup does, through RegistryRestart::ScheduleReplace with a waiting file
// beside the target, or as raw entries through AppendPendingRename. Each test then checks the
// Replaced lines on standard output, the dropped or failed entries on standard error, the file
// contents afterwards, and that the pending-renames value is gone, so that a further run does
// nothing. Exit status 0 follows a run whose only drops had nothing left to do, 1 a failed or
// refused entry, and 2 a refused store or an unknown argument. Lines splits output at line feeds
// with one trailing newline dropped, so "a\nb\n" gives two lines. The last fixture runs the setup
// twice on one stored installation and then the boot-time program.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class TavoReplacePendingTest : public ::testing::Test {
 protected:
  // Runs against the fixture's store; RunOn is for another store path.
  Result Run(const std::vector<std::string>& args = {}) { return RunOn(store_, args); }

  Result RunOn(const std::string& store, const std::vector<std::string>& args) {
    return test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(store), "tavo-replace-pending", args,
                            dir_.Sub("stderr.txt"));
  }

  // Opens the store fresh on each call, and the caller's unique_ptr closes it again, so no open
  // handle is held while the program runs.
  std::unique_ptr<Registry> Store() {
    std::string error;
    std::unique_ptr<Registry> registry = OpenSqliteRegistry(store_, &error);
    EXPECT_NE(registry, nullptr) << error;
    return registry;
  }

  // A waiting file beside `relativeTarget`, named as the setup names them.
  std::string Waiting(const std::string& relativeTarget, const std::string& newContent) {
    PosixFileSystem fs;
    // The target's directory, created if needed, so the waiting file lies beside the target.
    const std::string dir = DirectoryOf(dir_.Sub(relativeTarget));
    std::filesystem::create_directories(dir);
    // kWaitingFilePrefix gives the file a name of the kind the setup creates; an empty result
    // means no file was made.
    const std::string temp = fs.CreateUniqueFile(dir, kWaitingFilePrefix);
    EXPECT_FALSE(temp.empty()) << relativeTarget;
    std::ofstream(temp, std::ios::binary) << newContent;
    return temp;
  }

  // Records a replacement as the setup does when it meets a file in use.
  std::string Schedule(const std::string& relativeTarget, const std::string& newContent) {
    const std::string target = dir_.Sub(relativeTarget);
    const std::string temp = Waiting(relativeTarget, newContent);
    std::unique_ptr<Registry> registry = Store();
    PosixFileSystem fs;
    PosixProcessRunner processes;
    PosixEnvironment env;
    // Real file system, process and environment objects; only the store is the test's own.
    RegistryRestart restart{*registry, fs, processes, env};
    EXPECT_TRUE(restart.ScheduleReplace(temp, target)) << relativeTarget;
    return temp;
  }

  // Writes an entry exactly as given, so tests can record forms the setup itself never writes.
  void Append(const PendingRename& rename) {
    std::unique_ptr<Registry> registry = Store();
    ASSERT_EQ(AppendPendingRename(*registry, rename), kRegOk);
  }

  std::vector<PendingRename> Pending() {
    std::vector<PendingRename> renames;
    EXPECT_EQ(ReadPendingRenames(*Store(), renames), kRegOk);
    return renames;
  }

  // False both when the key is missing and when the value is missing, so a run that left an empty
  // value behind would fail the tests.
  bool ValueExists() {
    auto key = Store()->OpenKey(kSessionManagerKey, reg_access::kRead, RegView::k64);
    RegValue value;
    return key && key->QueryValue(kPendingRenamesValue, value) == kRegOk;
  }

  // A second run must find nothing left to do: exit 0 and no output at all.
  void ExpectNothingLeftToDo() {
    const Result again = Run();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "");
  }

  TempDir dir_;
  std::string store_ = dir_.Sub("var/registry.db");
};

TEST_F(TavoReplacePendingTest, PutsTheNewContentInPlaceAndClearsTheValue) {
  const std::string a = dir_.Write("product/data/a.dat", "old a");
  const std::string b = dir_.Write("product/b.dat", "old b");
  const std::string aTemp = Schedule("product/data/a.dat", "new a");
  const std::string bTemp = Schedule("product/b.dat", "new b");
  // One entry per Schedule call.
  ASSERT_EQ(Pending().size(), 2u);

  const Result result = Run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Replacements are reported in the order they were scheduled.
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + a, "Replaced " + b));
  EXPECT_EQ(TempDir::Read(a), "new a");
  EXPECT_EQ(TempDir::Read(b), "new b");
  // Each waiting file is consumed by its rename.
  EXPECT_FALSE(std::filesystem::exists(aTemp));
  EXPECT_FALSE(std::filesystem::exists(bTemp));
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

TEST_F(TavoReplacePendingTest, DropsPairsWithNothingLeftToDoAndCarriesOutTheRest) {
  dir_.Write("product/gone/a.dat", "old a");
  Schedule("product/gone/a.dat", "new a");
  const std::string b = dir_.Write("product/b.dat", "old b");
  const std::string bTemp = Schedule("product/b.dat", "new b");
  const std::string c = dir_.Write("product/c.dat", "old c");
  Schedule("product/c.dat", "new c");
  // The product's directory was removed, and the new file of b lost, before the restart.
  std::filesystem::remove_all(dir_.Sub("product/gone"));
  // b's new file is removed while b itself stays.
  std::filesystem::remove(bTemp);

  const Result result = Run();
  // Both entries are dropped with a message, yet the status stays 0 because they had nothing left
  // to do.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(Lines(result.err),
              ElementsAre("tavo-replace-pending: dropped the replacement of " +
                              dir_.Sub("product/gone/a.dat") + ": its directory no longer exists",
                          "tavo-replace-pending: dropped the replacement of " + b +
                              ": the new file " + bTemp + " no longer exists"));
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + c));
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("product/gone")));
  // Without its new file, b keeps its old content.
  EXPECT_EQ(TempDir::Read(b), "old b");
  EXPECT_EQ(TempDir::Read(c), "new c");
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

TEST_F(TavoReplacePendingTest, ReportsAndDropsAReplacementThatFails) {
  // A directory with content cannot be replaced by a file.
  dir_.Write("product/a.dat/inner", "x");
  // The target is a directory that holds a file, so the rename cannot succeed.
  const std::string aTemp = Schedule("product/a.dat", "new a");
  const std::string b = dir_.Write("product/b.dat", "old b");
  Schedule("product/b.dat", "new b");

  const Result result = Run();
  // One failed replacement makes the status 1, while b is still replaced.
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> errors = Lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  EXPECT_THAT(errors[0], HasSubstr("tavo-replace-pending: could not replace " +
                                   dir_.Sub("product/a.dat") + " with " + aTemp + ": "));
  EXPECT_THAT(errors[0], HasSubstr("; entry dropped"));
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + b));
  // The waiting file stays where it was when its rename fails.
  EXPECT_EQ(TempDir::Read(aTemp), "new a");
  EXPECT_EQ(TempDir::Read(b), "new b");
  // The failed entry is dropped too, so the value is removed all the same.
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

// Entries written by other tools: without the \??\ prefix, and moves that may
// not replace an existing file.
TEST_F(TavoReplacePendingTest, CarriesOutEntriesInEveryForm) {
  const std::string plainTarget = dir_.Write("product/plain.dat", "old");
  const std::string plainTemp = Waiting("product/plain.dat", "new");
  const std::string movedTemp = Waiting("product/moved.dat", "moved");
  const std::string kept = dir_.Write("product/kept.dat", "kept");
  const std::string keptTemp = Waiting("product/kept.dat", "refused");
  Append({plainTemp, "!" + plainTarget});
  Append({"\\??\\" + movedTemp, "\\??\\" + dir_.Sub("product/moved.dat")});
  // No ! here and kept exists, so this move is refused.
  Append({keptTemp, kept});
  // Paths that are not absolute POSIX paths are dropped as they stand.
  Append({"C:\\TEMP\\x.tmp", "!\\??\\C:\\TavoWin\\x.dat"});

  const Result result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(Lines(result.out),
              ElementsAre("Replaced " + plainTarget, "Replaced " + dir_.Sub("product/moved.dat")));
  EXPECT_THAT(Lines(result.err),
              ElementsAre("tavo-replace-pending: could not move " + keptTemp + " to " + kept +
                              ": the target exists and the entry does not replace it; entry "
                              "dropped",
                          "tavo-replace-pending: dropped an entry that names no absolute path: "
                          "\"C:\\TEMP\\x.tmp\" \"!\\??\\C:\\TavoWin\\x.dat\""));
  EXPECT_EQ(TempDir::Read(plainTarget), "new");
  EXPECT_EQ(TempDir::Read(dir_.Sub("product/moved.dat")), "moved");
  // The refused move leaves both the target and its waiting file untouched.
  EXPECT_EQ(TempDir::Read(kept), "kept");
  EXPECT_EQ(TempDir::Read(keptTemp), "refused");
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

// Run as root at boot, it does only what the setup records: its own waiting file
// renamed over the file beside it.
TEST_F(TavoReplacePendingTest, DropsEveryPairTheSetupNeverRecords) {
  const std::string target = dir_.Write("product/data/a.dat", "old a");
  const std::string ours = Waiting("product/data/a.dat", "new a");
  const std::string elsewhere = Waiting("other/a.dat", "from another directory");
  // A file in the target's directory whose name the setup would not give a waiting file.
  const std::string unlike = dir_.Write("product/data/~waitingNOTHEX12.tmp", "not our name");
  const std::string plain = dir_.Write("product/data/a.new", "any file");
  // A file outside the product; an entry with an empty target asks for its deletion.
  const std::string victim = dir_.Write("etc/victim", "precious");
  struct Case {
    std::string source;
    std::string target;
    std::string error;
  };
  const Case cases[] = {
      {elsewhere, target,
       "dropped the replacement of " + target + " with " + elsewhere +
           ": not a waiting file of the setup in the target's directory"},
      {unlike, target,
       "dropped the replacement of " + target + " with " + unlike +
           ": not a waiting file of the setup in the target's directory"},
      {plain, target,
       "dropped the replacement of " + target + " with " + plain +
           ": not a waiting file of the setup in the target's directory"},
      {victim, "", "dropped the deletion of " + victim + ": the setup never records one"},
  };
  std::vector<std::string> expectedErrors;
  for (const Case& c : cases) {
    // An empty target is written as an empty string, which makes the entry a deletion.
    Append({"\\??\\" + c.source, c.target.empty() ? "" : "!\\??\\" + c.target});
    expectedErrors.push_back("tavo-replace-pending: " + c.error);
  }
  // The entry the setup would record comes last and is still carried out after all the refusals.
  Append({"\\??\\" + ours, "!\\??\\" + target});

  const Result result = Run();
  EXPECT_EQ(result.status, 1);
  // One refusal per case, in the order the entries were appended.
  EXPECT_THAT(Lines(result.err), ::testing::ElementsAreArray(expectedErrors));
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + target));
  EXPECT_EQ(TempDir::Read(target), "new a");
  EXPECT_EQ(TempDir::Read(victim), "precious");
  EXPECT_EQ(TempDir::Read(elsewhere), "from another directory");
  EXPECT_EQ(TempDir::Read(unlike), "not our name");
  EXPECT_EQ(TempDir::Read(plain), "any file");
  EXPECT_FALSE(ValueExists());
}

TEST_F(TavoReplacePendingTest, RefusesAStoreOthersMayHaveWritten) {
  const std::string target = dir_.Write("product/a.dat", "old");
  const std::string waiting = Schedule("product/a.dat", "new");
  constexpr uid_t kOtherUser = 4242;
  // SQLite's write-ahead log beside the store.
  const std::string wal = store_ + "-wal";
  struct Case {
    const char* what;
    std::string file;
    mode_t mode;
    uid_t owner;
    std::string reason;
  };
  const Case cases[] = {
      {"writable by all", store_, 0666, geteuid(),
       store_ + " may be written by its group or by others"},
      {"writable by the group", store_, 0664, geteuid(),
       store_ + " may be written by its group or by others"},
      {"another user's", store_, 0644, kOtherUser,
       store_ + " belongs to user 4242, neither root nor the user running this"},
      {"its log writable by all", wal, 0666, geteuid(),
       wal + " may be written by its group or by others"},
  };
  // Schedule wrote the store, which leaves the -wal file in place for the last case.
  ASSERT_TRUE(std::filesystem::exists(wal));
  for (const Case& c : cases) {
    struct stat before {};
    ASSERT_EQ(stat(c.file.c_str(), &before), 0) << c.what;
    ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0) << c.what;
    // Only a sufficiently privileged user can give a file away, so elsewhere the test is skipped.
    if (c.owner != geteuid() && chown(c.file.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
      GTEST_SKIP() << "cannot give a file to another user here";
    }
    const Result result = Run();
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err,
              "tavo-replace-pending: refused the settings store " + store_ + ": " + c.reason + "\n")
        << c.what;
    // A refused store stops the run before any replacement, so the target keeps its old content.
    EXPECT_EQ(TempDir::Read(target), "old") << c.what;
    // Mode and owner are restored after each case, so each case sees only its own change.
    ASSERT_EQ(chmod(c.file.c_str(), before.st_mode & 07777), 0);
    ASSERT_EQ(chown(c.file.c_str(), before.st_uid, static_cast<gid_t>(-1)), 0);
  }

  // With the store restored the same pending entry goes through.
  const Result trusted = Run();
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_FALSE(std::filesystem::exists(waiting));
}

TEST_F(TavoReplacePendingTest, WithoutAStoreThereIsNothingToDo) {
  const Result result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The run does not create a store.
  EXPECT_FALSE(std::filesystem::exists(store_));
}

TEST_F(TavoReplacePendingTest, AStoreThatCannotBeOpenedIsAnError) {
  const std::string broken = dir_.Write("broken.db", "this is not a database file at all");
  const Result result = RunOn(broken, {});
  // An unreadable store is a status 2, like a refused one.
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("tavo-replace-pending: "));
  EXPECT_THAT(result.err, HasSubstr("broken.db"));
}

TEST_F(TavoReplacePendingTest, ExplainsItselfAndRefusesUnknownArguments) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, HasSubstr("Usage: tavo-replace-pending [--help]"));
  EXPECT_THAT(help.out, HasSubstr("PendingFileRenameOperations"));
  EXPECT_THAT(help.out, HasSubstr("TAVO_REGISTRY"));

  const Result wrong = Run({"--now"});
  // An unknown argument gives status 2 and the usage on standard error.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_THAT(wrong.err, HasSubstr("tavo-replace-pending: unknown argument \"--now\""));
  EXPECT_THAT(wrong.err, HasSubstr("Usage: tavo-replace-pending"));
}

// The setup and the boot-time replacement over two runs on one installation.
class ReplacementAcrossRunsTest : public test::StoredInstallationTest {
 protected:
  // The medium holds one cabinet of version `version` with data/a.txt = `content`.
  void Medium(const std::string& version, const std::string& content) {
    // Removed first so no cabinet from an earlier call is left.
    std::filesystem::remove(medium_ + "/KDS.A.DE.CAB");
    ASSERT_TRUE(
        test::PackCabinet(dir_.Sub("cabsrc"), medium_ + "/KDS.A.DE.CAB", {{"data/a.txt", content}}));
    // The version attribute is what tells the second medium's cabinet apart from the first's.
    dir_.Write("medium/setup.xml", "<setup><cab name=\"KDS.A.DE.CAB\" disk=\"1\" version=\"" +
                                       version + "\"/></setup>");
    dir_.Write("medium/control.xml", R"(<root><init version="35" title="Data update"/></root>)");
  }
  // The setup writes its result text into the medium directory.
  std::string ResultText() const { return TempDir::Read(medium_ + "/_dropserrortext.txt"); }
  // Only names that IsWaitingFileName accepts in product/data are listed.
  std::vector<std::string> WaitingFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(product_ + "/data")) {
      const std::string name = entry.path().filename().string();
      if (IsWaitingFileName(name)) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ReplacementAcrossRunsTest, ANewerFileWrittenInPlaceIsNotReplacedAtTheNextStart) {
  const std::string file = dir_.Write("product/data/a.txt", "installed");
  Medium("2010-01-01", "first run");
  {
    // The write lock keeps the setup from writing a.txt in place, so it records a replacement and
    // reports reboot=true.
    test::LockHolder holder(test::LockKind::kFcntlWrite, file);
    ASSERT_TRUE(holder.WaitUntilHeld());
    const Result first = Run({"/S", "/D", medium_});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(ResultText(), "ok: reboot=true");
  }
  // The first run left exactly one waiting file.
  ASSERT_EQ(WaitingFiles().size(), 1u);

  // The lock has ended; the next medium brings a newer a.txt, written in place.
  Medium("2010-02-01", "second run");
  // This time nothing holds the file, so the setup writes it in place.
  const Result second = Run({"/S", "/D", medium_});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(ResultText(), "ok: reboot=false");
  EXPECT_EQ(TempDir::Read(file), "second run");
  // The second run also removed the waiting file left by the first.
  EXPECT_TRUE(WaitingFiles().empty());

  // At the next start the recorded entry must no longer replace the newer file: there is no
  // Replaced line and a.txt keeps the second run's content.
  const Result boot = test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(store_),
                                       "tavo-replace-pending", {}, dir_.Sub("boot-stderr.txt"));
  EXPECT_EQ(boot.status, 0) << boot.err;
  EXPECT_EQ(boot.out, "");
  EXPECT_EQ(TempDir::Read(file), "second run");
}

}  // namespace
}  // namespace tavo
