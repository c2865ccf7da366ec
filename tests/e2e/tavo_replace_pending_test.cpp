// tavo-replace-pending run as the boot-time unit runs it, against a store and a
// product directory in a temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Result = test::ProgramResult;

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
  Result Run(const std::vector<std::string>& args = {}) { return RunOn(store_, args); }

  Result RunOn(const std::string& store, const std::vector<std::string>& args) {
    return test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(store), "tavo-replace-pending", args,
                            dir_.Sub("stderr.txt"));
  }

  std::unique_ptr<Registry> Store() {
    std::string error;
    std::unique_ptr<Registry> registry = OpenSqliteRegistry(store_, &error);
    EXPECT_NE(registry, nullptr) << error;
    return registry;
  }

  // Records a replacement as the setup does when it meets a file in use.
  std::string Schedule(const std::string& relativeTarget, const std::string& newContent) {
    const std::string target = dir_.Sub(relativeTarget);
    const std::string temp = dir_.Write(relativeTarget + ".new", newContent);
    std::unique_ptr<Registry> registry = Store();
    PosixFileSystem fs;
    PosixProcessRunner processes;
    PosixEnvironment env;
    RegistryRestart restart{*registry, fs, processes, env};
    EXPECT_TRUE(restart.ScheduleReplace(temp, target)) << relativeTarget;
    return temp;
  }

  void Append(const PendingRename& rename) {
    std::unique_ptr<Registry> registry = Store();
    ASSERT_EQ(AppendPendingRename(*registry, rename), kRegOk);
  }

  std::vector<PendingRename> Pending() {
    std::vector<PendingRename> renames;
    EXPECT_EQ(ReadPendingRenames(*Store(), renames), kRegOk);
    return renames;
  }

  bool ValueExists() {
    auto key = Store()->OpenKey(kSessionManagerKey, reg_access::kRead, RegView::k64);
    RegValue value;
    return key && key->QueryValue(kPendingRenamesValue, value) == kRegOk;
  }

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
  ASSERT_EQ(Pending().size(), 2u);

  const Result result = Run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + a, "Replaced " + b));
  EXPECT_EQ(TempDir::Read(a), "new a");
  EXPECT_EQ(TempDir::Read(b), "new b");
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
  std::filesystem::remove(bTemp);

  const Result result = Run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(Lines(result.err),
              ElementsAre("tavo-replace-pending: dropped the replacement of " +
                              dir_.Sub("product/gone/a.dat") + ": its directory no longer exists",
                          "tavo-replace-pending: dropped the replacement of " + b +
                              ": the new file " + bTemp + " no longer exists"));
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + c));
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("product/gone")));
  EXPECT_EQ(TempDir::Read(b), "old b");
  EXPECT_EQ(TempDir::Read(c), "new c");
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

TEST_F(TavoReplacePendingTest, ReportsAndDropsAReplacementThatFails) {
  // A directory with content cannot be replaced by a file.
  dir_.Write("product/a.dat/inner", "x");
  const std::string aTemp = Schedule("product/a.dat", "new a");
  const std::string b = dir_.Write("product/b.dat", "old b");
  Schedule("product/b.dat", "new b");

  const Result result = Run();
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> errors = Lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  EXPECT_THAT(errors[0], HasSubstr("tavo-replace-pending: could not replace " +
                                   dir_.Sub("product/a.dat") + " with " + aTemp + ": "));
  EXPECT_THAT(errors[0], HasSubstr("; entry dropped"));
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + b));
  EXPECT_EQ(TempDir::Read(aTemp), "new a");
  EXPECT_EQ(TempDir::Read(b), "new b");
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

// Entries written by other tools: without the \??\ prefix, deletions, and moves
// that may not replace an existing file.
TEST_F(TavoReplacePendingTest, CarriesOutEntriesInEveryForm) {
  const std::string plainTarget = dir_.Write("product/plain.dat", "old");
  const std::string plainTemp = dir_.Write("product/plain.new", "new");
  const std::string junk = dir_.Write("product/junk.tmp", "junk");
  const std::string movedTemp = dir_.Write("product/moved.new", "moved");
  const std::string kept = dir_.Write("product/kept.dat", "kept");
  const std::string keptTemp = dir_.Write("product/kept.new", "refused");
  Append({plainTemp, "!" + plainTarget});
  Append({"\\??\\" + junk, ""});
  Append({"\\??\\" + movedTemp, "\\??\\" + dir_.Sub("product/moved.dat")});
  Append({keptTemp, kept});
  Append({"C:\\TEMP\\x.tmp", "!\\??\\C:\\TavoWin\\x.dat"});

  const Result result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(Lines(result.out), ElementsAre("Replaced " + plainTarget, "Deleted " + junk,
                                             "Replaced " + dir_.Sub("product/moved.dat")));
  EXPECT_THAT(Lines(result.err),
              ElementsAre("tavo-replace-pending: could not move " + keptTemp + " to " + kept +
                              ": the target exists and the entry does not replace it; entry "
                              "dropped",
                          "tavo-replace-pending: dropped an entry that names no absolute path: "
                          "\"C:\\TEMP\\x.tmp\" \"!\\??\\C:\\TavoWin\\x.dat\""));
  EXPECT_EQ(TempDir::Read(plainTarget), "new");
  EXPECT_FALSE(std::filesystem::exists(junk));
  EXPECT_EQ(TempDir::Read(dir_.Sub("product/moved.dat")), "moved");
  EXPECT_EQ(TempDir::Read(kept), "kept");
  EXPECT_EQ(TempDir::Read(keptTemp), "refused");
  EXPECT_FALSE(ValueExists());

  ExpectNothingLeftToDo();
}

TEST_F(TavoReplacePendingTest, WithoutAStoreThereIsNothingToDo) {
  const Result result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(store_));
}

TEST_F(TavoReplacePendingTest, AStoreThatCannotBeOpenedIsAnError) {
  const std::string broken = dir_.Write("broken.db", "this is not a database file at all");
  const Result result = RunOn(broken, {});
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
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_THAT(wrong.err, HasSubstr("tavo-replace-pending: unknown argument \"--now\""));
  EXPECT_THAT(wrong.err, HasSubstr("Usage: tavo-replace-pending"));
}

}  // namespace
}  // namespace tavo
