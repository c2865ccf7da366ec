// The import against fake SQL Server tools: shell scripts that record their
// arguments, environment and the package tool's command file, and exit with the codes
// a test lines up for each kind of step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "database/package_validation.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "support/installation.h"

namespace tavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kAdminPassword = "sa_pw_12345";
constexpr const char* kJetPassword = "0A1B2C3D";
constexpr const char* kOtherJetPassword = "9E8F7A6B";
constexpr const char* kServer = "TESTHOST\\TAVOWINDB";

// Records call N into call.N (tool, then one "arg=" line per argument), env.N, and
// for the package tool its command file (options.N) and the modes of that file and
// its directory. The exit code is the next line of <kind>.codes, else 0; the kind is
// drop, create, index or alter for the query tool and dts for the package tool.
// A file the tool is given that does not exist (package, index script, command
// file, the MDB file named in the command file) is added to "missing" and the tool
// exits with 9, as the real tools fail.
constexpr const char* kFakeTool = R"SH(#!/bin/sh
state='@STATE@'
tool='@TOOL@'
n=$(( $(cat "$state/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$state/count"
{ echo "$tool"; for a in "$@"; do printf 'arg=%s\n' "$a"; done; } > "$state/call.$n"
env > "$state/env.$n"
kind=$tool
prev=
for a in "$@"; do
  case "$a" in
    "DROP DATABASE"*) kind=drop ;;
    "CREATE DATABASE"*) kind=create ;;
    "USE [dbsvrfz]"*) kind=alter ;;
  esac
  [ "$prev" = "-i" ] && kind=index
  case "$prev" in
    /f|-i|/CommandFile) given="$given
$a" ;;
  esac
  if [ "$prev" = "/CommandFile" ]; then
    cat "$a" > "$state/options.$n"
    stat -c %a "$a" > "$state/mode.$n"
    stat -c %a "$(dirname "$a")" > "$state/dirmode.$n"
    mdb=$(sed -n 's/^\/Connection "SourceConnectionOLEDB";"Data Source=\([^;]*\);Provider=.*/\1/p' "$a")
    given="$given
$mdb"
  fi
  prev=$a
done
echo "$kind" >> "$state/kinds"
missing=
while IFS= read -r f; do
  if [ -n "$f" ] && [ ! -f "$f" ]; then echo "$f" >> "$state/missing"; missing=1; fi
done <<EOF_GIVEN
$given
EOF_GIVEN
[ -z "$missing" ] || exit 9
code=0
if [ -s "$state/$kind.codes" ]; then
  code=$(head -n 1 "$state/$kind.codes")
  sed -i 1d "$state/$kind.codes"
fi
exit "$code"
)SH";

constexpr const char* kPackage = "package";
constexpr const char* kScript = "index script";

struct ToolCall {
  std::string tool;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string options;  // the package tool's command file
  std::string optionsMode;
  std::string optionsDirMode;
};

class DatabaseImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = install.t.dir.Sub("state");
    install.t.fs.CreateDirectories(state_);
    install.t.fs.CreateDirectories(install.productDir() + "sqlserverdata/mdfs");
    InstallTool("sql/bin/sqlcmd", "sqlcmd");
    InstallTool("dts/bin/dtexec", "dts");
    install.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup",
                      "SQLPath", install.t.dir.Sub("sql"), RegView::k64);
    install.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\SSIS\\Setup\\DTSPath", "",
                      install.t.dir.Sub("dts"), RegView::k32);
    install.env.values["TAVO_CREDENTIALS"] =
        install.WriteFile("etc/credentials.conf",
                          std::string("SqlAdminPassword=") + kAdminPassword +
                              "\nDatabasePasswords.dbsvrfi=" + kJetPassword +
                              "\nDatabasePasswords.dbsvrfz=" + kOtherJetPassword + "\n",
                          0600);
    for (const char* name : {"dbsvrfi", "dbsvrfz"}) {
      const std::string dir = std::string("product/datasetup/") + name;
      install.t.dir.Write(dir + ".dtsx", kPackage);
      install.t.dir.Write(dir + "_index.sql", kScript);
    }
    const std::string digests = Md5Hex(kPackage) + "  dbsvrfi.dtsx\n" + Md5Hex(kScript) +
                                "  dbsvrfi_index.sql\n" + Md5Hex(kPackage) + "  dbsvrfz.dtsx\n" +
                                Md5Hex(kScript) + "  dbsvrfz_index.sql\n";
    install.env.values["TAVO_DIGESTS"] = install.WriteFile("release/digests.md5", digests, 0644);
    helper.Databases().FillExpectedDigests();
  }

  void InstallTool(const std::string& relative, const std::string& tool) {
    std::string script = kFakeTool;
    script.replace(script.find("@STATE@"), 7, state_);
    script.replace(script.find("@TOOL@"), 6, tool);
    install.WriteFile(relative, script, 0755);
  }

  // Exit codes of the next runs of one kind of step.
  void LineUpCodes(const std::string& kind, const std::vector<int>& codes) {
    std::string text;
    for (int code : codes) text += std::to_string(code) + "\n";
    install.t.dir.Write("state/" + kind + ".codes", text);
  }

  std::string AddMdb(const std::string& name) {
    const std::string path = install.t.dir.Write("product/data/" + name, "jet data");
    helper.Installer().AddExtractedMdbFile(path);
    return path;
  }

  // The files the tools were given that did not exist, one a line.
  std::string Missing() const { return TempDir::Read(state_ + "/missing"); }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds = Installation::Lines(TempDir::Read(state_ + "/kinds"));
    return kinds;
  }

  std::vector<ToolCall> Calls() const {
    std::vector<ToolCall> calls;
    for (int n = 1;; ++n) {
      const std::string suffix = "." + std::to_string(n);
      const std::vector<std::string> lines =
          Installation::Lines(TempDir::Read(state_ + "/call" + suffix));
      if (lines.empty()) break;
      ToolCall call;
      call.tool = lines[0];
      for (size_t i = 1; i < lines.size(); ++i) call.args.push_back(lines[i].substr(4));
      call.environment = Installation::Lines(TempDir::Read(state_ + "/env" + suffix));
      call.options = TempDir::Read(state_ + "/options" + suffix);
      call.optionsMode = TempDir::Read(state_ + "/mode" + suffix);
      call.optionsDirMode = TempDir::Read(state_ + "/dirmode" + suffix);
      calls.push_back(call);
    }
    return calls;
  }

  std::string ProductPath(const std::string& relative) const {
    return install.productDir() + relative;
  }

  bool Exists(const std::string& path) const { return install.t.fs.FileExists(path); }

  // The command file the package tool expects for `mdb` going into `database`.
  static std::string PackageOptions(const std::string& database, const std::string& mdb,
                                    const std::string& jetPassword) {
    return std::string("/Connection \"DestinationConnectionOLEDB\";\"Data Source=") + kServer +
           ";User ID=sa;Pwd=" + kAdminPassword + ";Initial Catalog=" + database +
           ";Provider=SQLNCLI10;Auto Translate=false;\"\n"
           "/Connection \"SourceConnectionOLEDB\";\"Data Source=" +
           mdb +
           ";Provider=Microsoft.Jet.OLEDB.4.0;Mode=ReadWrite;Persist Security Info=False;"
           "Jet OLEDB:Database Password=" +
           jetPassword + ";Jet OLEDB:Engine Type=5;\"\n";
  }

  // No password anywhere but in the query tool's SQLCMDPASSWORD and the command file.
  void ExpectNoPasswordLeaks() const {
    const std::vector<std::string> secrets = {kAdminPassword, kJetPassword, kOtherJetPassword};
    for (const ToolCall& call : Calls()) {
      for (const std::string& secret : secrets) {
        for (const std::string& arg : call.args) EXPECT_THAT(arg, Not(HasSubstr(secret)));
        for (const std::string& variable : call.environment) {
          if (call.tool == "sqlcmd" &&
              variable == std::string("SQLCMDPASSWORD=") + kAdminPassword) {
            continue;
          }
          EXPECT_THAT(variable, Not(HasSubstr(secret))) << call.tool;
        }
      }
    }
    for (const std::string& secret : secrets) {
      EXPECT_THAT(install.LogText(), Not(HasSubstr(secret)));
    }
  }

  Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
  std::string state_;
};

std::vector<std::string> QueryArgs(std::vector<std::string> tail) {
  std::vector<std::string> args = {"-S", kServer, "-U", "sa"};
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST_F(DatabaseImportTest, SuccessfulImportDeletesTheMdbAndLeavesAMarker) {
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  helper.Import();

  EXPECT_EQ(install.LogText(),
            "CInstallHelper::Import MDB=" + mdb +
                "<_DTSFileValid_SQLFileValid_CreateDB=0_DTS=0_Index=0_Deleted> Import OK\n");
  EXPECT_FALSE(Exists(mdb));
  EXPECT_TRUE(Exists(ProductPath("sqlserverdata/mdfs/dbsvrfi.txt")));
  EXPECT_EQ(TempDir::Read(ProductPath("sqlserverdata/mdfs/dbsvrfi.txt")), "");
  EXPECT_THAT(install.t.clock.sleeps, IsEmpty());

  const std::vector<ToolCall> calls = Calls();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[0].tool, "sqlcmd");
  EXPECT_EQ(calls[0].args, QueryArgs({"-Q", "DROP DATABASE [dbsvrfi]"}));
  EXPECT_EQ(
      calls[1].args,
      QueryArgs({"-Q", "CREATE DATABASE [dbsvrfi]; ALTER DATABASE [dbsvrfi] SET AUTO_CLOSE OFF"}));
  EXPECT_EQ(calls[2].tool, "dts");
  ASSERT_EQ(calls[2].args.size(), 4U);
  EXPECT_EQ(calls[2].args[0], "/f");
  EXPECT_EQ(calls[2].args[1], ProductPath("datasetup/dbsvrfi.dtsx"));
  EXPECT_EQ(calls[2].args[2], "/CommandFile");
  EXPECT_EQ(calls[2].options, PackageOptions("dbsvrfi", mdb, kJetPassword));
  EXPECT_EQ(calls[2].optionsMode, "600\n");
  EXPECT_EQ(calls[2].optionsDirMode, "700\n");
  EXPECT_FALSE(Exists(calls[2].args[3]));
  EXPECT_FALSE(install.t.fs.DirectoryExists(DirectoryOf(calls[2].args[3])));
  EXPECT_EQ(calls[3].args,
            QueryArgs({"-d", "dbsvrfi", "-i", ProductPath("datasetup/dbsvrfi_index.sql")}));
  EXPECT_EQ(Missing(), "");

  for (int query : {0, 1, 3}) {
    EXPECT_THAT(calls[query].environment,
                testing::Contains(std::string("SQLCMDPASSWORD=") + kAdminPassword));
  }
  ExpectNoPasswordLeaks();
}

TEST_F(DatabaseImportTest, ImportStandsWhenTheMdbOrTheMarkerCannotBeHandled) {
  const struct {
    const char* name;
    const char* marker;
    bool readOnlyMdb;  // cannot be deleted
    bool markerDir;    // sqlserverdata/mdfs exists
  } cases[] = {
      {"dbsvrfz.mdb", "dbsvrfz.txt", false, false},
      {"dbsvrfi.mdb", "dbsvrfi.txt", true, true},
  };
  const std::string mdfs = ProductPath("sqlserverdata/mdfs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.markerDir) {
      install.t.fs.CreateDirectories(mdfs);
    } else {
      install.t.fs.RemoveDirectory(mdfs);
    }
    helper.Installer().ClearExtractedMdbFiles();
    const std::string mdb = AddMdb(c.name);
    if (c.readOnlyMdb) chmod(mdb.c_str(), 0444);
    helper.Import();

    EXPECT_EQ(Installation::Lines(install.LogText()).back(),
              "CInstallHelper::Import MDB=" + mdb +
                  "<_DTSFileValid_SQLFileValid_CreateDB=0_DTS=0_Index=0_Deleted> Import OK");
    EXPECT_EQ(Exists(mdb), c.readOnlyMdb);
    EXPECT_EQ(Exists(mdfs + "/" + c.marker), c.markerDir);
    EXPECT_EQ(install.t.fs.DirectoryExists(mdfs), c.markerDir);
  }
  EXPECT_EQ(Calls().size(), 8U);  // no attempt was repeated
}

// A link at the marker's place or at its directory is never written through:
// what it leads to keeps its content, and the import stands.
TEST_F(DatabaseImportTest, TheMarkerIsNeverWrittenThroughALink) {
  const std::string outside = install.t.dir.Write("outside/secret.txt", "secret");
  const std::string mdfs = ProductPath("sqlserverdata/mdfs");
  const struct {
    const char* name;
    std::string link;
    std::string target;
  } cases[] = {
      {"dbsvrfi.mdb", mdfs + "/dbsvrfi.txt", outside},
      {"dbsvrfz.mdb", mdfs, DirectoryOf(outside)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(mdfs);
    install.t.fs.CreateDirectories(DirectoryOf(c.link));
    ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
    helper.Installer().ClearExtractedMdbFiles();
    const std::string mdb = AddMdb(c.name);
    helper.Import();

    EXPECT_THAT(
        install.LogText(),
        HasSubstr("<_DTSFileValid_SQLFileValid_CreateDB=0_DTS=0_Index=0_Deleted> Import OK"));
    EXPECT_EQ(TempDir::Read(outside), "secret");
    EXPECT_EQ(install.t.fs.FindFiles(DirectoryOf(outside), "*").size(), 1u);
  }
}

TEST_F(DatabaseImportTest, FailingPackageStepIsRetriedFiveTimesWithGrowingWaits) {
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  LineUpCodes("dts", {1, 1, 1, 1, 1, 1});
  helper.Import();

  const std::string verdicts =
      "DTSFileValid_SQLFileValid_CreateDB=0_DTS=1_Not Deleted> Import Failed\n";
  std::string expected = "CInstallHelper::Import MDB=" + mdb + "<_" + verdicts;
  const char* waits[] = {"10000", "40000", "90000", "160000", "250000"};
  for (int k = 1; k <= 5; ++k) {
    expected += "CInstallHelper::" + std::to_string(k) + ". Chance retry (wait " + waits[k - 1] +
                ") Import MDB=" + mdb + "<_" + verdicts;
  }
  EXPECT_EQ(install.LogText(), expected);
  EXPECT_THAT(install.t.clock.sleeps, ElementsAre(10000, 40000, 90000, 160000, 250000));
  std::vector<std::string> kinds;
  for (int attempt = 0; attempt < 6; ++attempt)
    kinds.insert(kinds.end(), {"drop", "create", "dts"});
  EXPECT_THAT(Kinds(), ElementsAreArray(kinds));
  EXPECT_TRUE(Exists(mdb));
  EXPECT_FALSE(Exists(ProductPath("sqlserverdata/mdfs/dbsvrfi.txt")));
  ExpectNoPasswordLeaks();
}

TEST_F(DatabaseImportTest, FailedCreateRetriesAndWaitsBeforeThePackageStep) {
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  LineUpCodes("create", {1});
  helper.Import();

  EXPECT_EQ(install.LogText(),
            "CInstallHelper::Import MDB=" + mdb +
                "<_DTSFileValid_SQLFileValid_CreateDB=1_Not Deleted> Import Failed\n"
                "CInstallHelper::1. Chance retry (wait 10000) Import MDB=" +
                mdb + "<_DTSFileValid_SQLFileValid_CreateDB=0_DTS=0_Index=0_Deleted> Import OK\n");
  EXPECT_THAT(install.t.clock.sleeps, ElementsAre(10000));
  EXPECT_THAT(Kinds(), ElementsAre("drop", "create", "drop", "create", "dts", "index"));
  EXPECT_FALSE(Exists(mdb));
}

TEST_F(DatabaseImportTest, PackageNotMatchingItsDigestRunsNoTool) {
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  install.t.dir.Write("product/datasetup/dbsvrfi.dtsx", "packagf");
  helper.Import();

  const std::string verdicts = "DTSFileNotValid_SQLFileValid_Not Deleted> Import Failed\n";
  std::string expected = "CInstallHelper::Import MDB=" + mdb + "<_" + verdicts;
  for (int k = 1; k <= 5; ++k) {
    expected += "CInstallHelper::" + std::to_string(k) + ". Chance retry (wait " +
                std::to_string(k * k * 10000) + ") Import MDB=" + mdb + "<_" + verdicts;
  }
  EXPECT_EQ(install.LogText(), expected);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(install.t.clock.sleeps, IsEmpty());
  EXPECT_TRUE(Exists(mdb));
}

TEST_F(DatabaseImportTest, DatabaseIsNamedBeforeTheLastDotAndPackageBeforeTheFirst) {
  const std::string mdb = AddMdb("DBSVRFI.2011.mdb");
  helper.Import();

  const std::vector<ToolCall> calls = Calls();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[0].args, QueryArgs({"-Q", "DROP DATABASE [DBSVRFI.2011]"}));
  EXPECT_EQ(calls[1].args, QueryArgs({"-Q",
                                      "CREATE DATABASE [DBSVRFI.2011]; ALTER DATABASE "
                                      "[DBSVRFI.2011] SET AUTO_CLOSE OFF"}));
  // The tools get the files validation found, as they are spelled on disk.
  EXPECT_EQ(calls[2].args[1], ProductPath("datasetup/dbsvrfi.dtsx"));
  EXPECT_EQ(calls[2].options, PackageOptions("DBSVRFI.2011", mdb, kJetPassword));
  EXPECT_EQ(calls[3].args,
            QueryArgs({"-d", "DBSVRFI.2011", "-i", ProductPath("datasetup/dbsvrfi_index.sql")}));
  EXPECT_EQ(Missing(), "");
  EXPECT_TRUE(Exists(ProductPath("sqlserverdata/mdfs/DBSVRFI.2011.txt")));
  ExpectNoPasswordLeaks();
}

// The extraction may queue a path in another case than the disk's; the package tool
// cannot look it up as we do.
TEST_F(DatabaseImportTest, TheMdbFileIsGivenAsSpelledOnDisk) {
  const std::string onDisk = install.t.dir.Write("product/data/dbsvrfi.mdb", "jet data");
  const std::string queued = ProductPath("DATA/DBSVRFI.MDB");
  helper.Installer().AddExtractedMdbFile(queued);
  helper.Import();

  EXPECT_EQ(install.LogText(),
            "CInstallHelper::Import MDB=" + queued +
                "<_DTSFileValid_SQLFileValid_CreateDB=0_DTS=0_Index=0_Deleted> Import OK\n");
  const std::vector<ToolCall> calls = Calls();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[2].options, PackageOptions("DBSVRFI", onDisk, kJetPassword));
  EXPECT_EQ(Missing(), "");
  EXPECT_FALSE(Exists(onDisk));
  EXPECT_TRUE(Exists(ProductPath("sqlserverdata/mdfs/DBSVRFI.txt")));
}

TEST_F(DatabaseImportTest, PackageWithoutDigestRowsNeverValidates) {
  // a.b.mdb asks for the package "a", which the table does not know.
  const std::string mdb = AddMdb("a.b.mdb");
  helper.Import();
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(install.LogText(),
              HasSubstr("<_DTSFileNotValid_SQLFileNotValid_Not Deleted> Import Failed\n"));
  EXPECT_TRUE(Exists(mdb));
}

TEST_F(DatabaseImportTest, FileNameWithAForbiddenCharacterFailsEveryAttempt) {
  for (const char* name : {"dbsvrfi$x.mdb", "dbs vrfi.mdb", "dbsvrfi].mdb", "dbsvrfi;x.mdb",
                           "dbsvrf\xC3\xBC.mdb", "dbsvrfi'.mdb"}) {
    SCOPED_TRACE(name);
    Installation fresh;
    fresh.env.values = install.env.values;
    fresh.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup", "SQLPath",
                    install.t.dir.Sub("sql"), RegView::k64);
    CInstallHelper other(fresh.platform, fresh.t.ui);
    other.Databases().FillExpectedDigests();
    const std::string mdb = fresh.t.dir.Write(std::string("product/") + name, "jet data");
    other.Installer().AddExtractedMdbFile(mdb);
    other.Import();

    std::string expected = "CInstallHelper::Import MDB=" + mdb + "<_Not Deleted> Import Failed\n";
    for (int k = 1; k <= 5; ++k) {
      expected += "CInstallHelper::" + std::to_string(k) + ". Chance retry (wait " +
                  std::to_string(k * k * 10000) + ") Import MDB=" + mdb +
                  "<_Not Deleted> Import Failed\n";
    }
    EXPECT_EQ(fresh.LogText(), expected);
    EXPECT_TRUE(fresh.t.fs.FileExists(mdb));
  }
  EXPECT_THAT(Calls(), IsEmpty());
}

// A quote, a semicolon or a line break would let a value add options of its own to the
// package tool's command file. Such an import cannot succeed: it is given up at once,
// before anything is dropped, with the reason in the log and no password.
TEST_F(DatabaseImportTest, ValueThatCannotGoIntoTheCommandFileIsRefusedOnce) {
  const std::string reasonEnd =
      " holds a double quote, a semicolon or a line break, which the package tool's command "
      "file cannot carry_";
  const struct {
    const char* dir;
    const char* adminPassword;
    const char* jetPassword;
    const char* what;
  } cases[] = {
      {"x\" /Set y", kAdminPassword, kJetPassword, "the MDB path"},
      {"x;Provider=y", kAdminPassword, kJetPassword, "the MDB path"},
      {"x\ny", kAdminPassword, kJetPassword, "the MDB path"},
      {"ok", "sa\"pw", kJetPassword, "the SQL Server administrator password"},
      {"ok", "sa;Initial Catalog=master", kJetPassword, "the SQL Server administrator password"},
      {"ok", kAdminPassword, "0A1B;Mode=Share Deny None", "the Jet password of dbsvrfi"},
      {"ok", kAdminPassword, "0A1B\r2C3D", "the Jet password of dbsvrfi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + std::string(" ") + c.dir);
    install.WriteFile("etc/credentials.conf",
                      std::string("SqlAdminPassword=") + c.adminPassword +
                          "\nDatabasePasswords.dbsvrfi=" + c.jetPassword + "\n",
                      0600);
    helper.Databases().ForgetCredentials();
    helper.Installer().ClearExtractedMdbFiles();
    const std::string mdb =
        install.t.dir.Write(std::string("product/") + c.dir + "/dbsvrfi.mdb", "jet data");
    helper.Installer().AddExtractedMdbFile(mdb);
    const std::string before = install.LogText();
    helper.Import();

    const std::string logged = install.LogText().substr(before.size());
    EXPECT_EQ(logged, "CInstallHelper::Import MDB=" + mdb + "<_Refused: " + c.what + reasonEnd +
                          "Not Deleted> Import Failed\n");
    for (const char* secret : {c.adminPassword, c.jetPassword}) {
      EXPECT_THAT(logged, Not(HasSubstr(secret)));
    }
    EXPECT_TRUE(Exists(mdb));
  }
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(install.t.clock.sleeps, IsEmpty());
}

TEST_F(DatabaseImportTest, FilesAreImportedInListOrderWithTheirOwnPasswords) {
  const std::string first = AddMdb("dbsvrfz.mdb");
  const std::string second = AddMdb("dbsvrfi.mdb");
  helper.Import();

  const std::vector<std::string> lines = Installation::Lines(install.LogText());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_THAT(lines[0], HasSubstr("MDB=" + first + "<_"));
  EXPECT_THAT(lines[1], HasSubstr("MDB=" + second + "<_"));
  const std::vector<ToolCall> calls = Calls();
  ASSERT_EQ(calls.size(), 8U);
  EXPECT_EQ(calls[2].options, PackageOptions("dbsvrfz", first, kOtherJetPassword));
  EXPECT_EQ(calls[6].options, PackageOptions("dbsvrfi", second, kJetPassword));
  ExpectNoPasswordLeaks();
}

TEST_F(DatabaseImportTest, EmptyListRunsNothingAndWritesNothing) {
  helper.Import();
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(install.LogText(), "");
}

TEST_F(DatabaseImportTest, QueryToolThatCannotStartFailsTheCreate) {
  install.SetString("SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools\\ClientSetup", "SQLPath",
                    install.t.dir.Sub("nowhere"), RegView::k64);
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  helper.Import();
  const std::vector<std::string> lines = Installation::Lines(install.LogText());
  ASSERT_EQ(lines.size(), 6U);
  for (const std::string& line : lines) {
    EXPECT_THAT(line,
                HasSubstr("<_DTSFileValid_SQLFileValid_CreateDB=2_Not Deleted> Import Failed"));
  }
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_TRUE(Exists(mdb));
}

TEST_F(DatabaseImportTest, DigestFileProblemIsLoggedBeforeTheFirstImport) {
  install.WriteFile("release/digests.md5", "", 0666);
  helper.Databases().FillExpectedDigests();
  const std::string mdb = AddMdb("dbsvrfi.mdb");
  helper.Import();
  helper.Import();
  const std::vector<std::string> lines = Installation::Lines(install.LogText());
  ASSERT_EQ(lines.size(), 13U);
  EXPECT_EQ(lines[0], "CInstallHelper::Digests file " + install.env.values["TAVO_DIGESTS"] +
                          " refused: group or others may write it");
  EXPECT_THAT(lines[1], HasSubstr("DTSFileNotValid_SQLFileNotValid_"));
}

TEST_F(DatabaseImportTest, DatabaseFixUpLogsTheExitCode) {
  LineUpCodes("alter", {3});
  helper.Database();
  EXPECT_EQ(install.LogText(),
            "CInstallHelper::Database dbsvrfz Alter Table FAHRZEUG_DATA Alter Column BEZEICHNUNG "
            "returned 3\n");
  const std::vector<ToolCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].args, QueryArgs({"-Q",
                                      "USE [dbsvrfz]; ALTER TABLE [FAHRZEUG_DATA] ALTER COLUMN "
                                      "[BEZEICHNUNG] nvarchar(1024)"}));
  EXPECT_THAT(calls[0].environment,
              testing::Contains(std::string("SQLCMDPASSWORD=") + kAdminPassword));
  ExpectNoPasswordLeaks();
}

// The databases of a recorded cabinet stay listed until they are in the server, so
// that a run killed before their import, or whose import failed, leaves them to the
// next run.
TEST_F(DatabaseImportTest, ADatabaseStaysListedUntilItsImportSucceeds) {
  const std::string imported = AddMdb("dbsvrfi.mdb");
  const std::string failing = AddMdb("dbsvrfz.mdb");
  const std::string list = ProductPath("data/pendingImports.xml");
  helper.RememberPendingImports();
  EXPECT_THAT(TempDir::Read(list), HasSubstr(imported));
  EXPECT_THAT(TempDir::Read(list), HasSubstr(failing));

  LineUpCodes("dts", {0, 1, 1, 1, 1, 1, 1});
  helper.Import();
  EXPECT_FALSE(Exists(imported));
  EXPECT_TRUE(Exists(failing));
  EXPECT_THAT(TempDir::Read(list), Not(HasSubstr(imported)));
  EXPECT_THAT(TempDir::Read(list), HasSubstr(failing));

  // The next run, its tools working again, imports it before anything else.
  CInstallHelper next{install.platform, install.t.ui};
  next.ImportPendingDatabases();
  EXPECT_FALSE(Exists(failing));
  EXPECT_TRUE(Exists(ProductPath("sqlserverdata/mdfs/dbsvrfz.txt")));
  EXPECT_FALSE(Exists(list));
  EXPECT_THAT(install.LogText(),
              HasSubstr("CInstallHelper::Import 1 database(s) left by an earlier run, listed in " +
                        list + "\nCInstallHelper::Import MDB=" + failing + "<_"));
}

TEST_F(DatabaseImportTest, AListedDatabaseThatIsGoneOrAListThatCannotBeReadImportsNothing) {
  const std::string list = ProductPath("data/pendingImports.xml");
  const std::string gone = ProductPath("data/dbsvrfi.mdb");
  const struct {
    const char* what;
    std::string content;
    std::string logged;
    bool listStays;
  } cases[] = {
      {"a database that is gone", "<pendingimports><mdb path=\"" + gone + "\"/></pendingimports>",
       "CInstallHelper::Import MDB=" + gone + " is gone, dropped from " + list + "\n", false},
      {"a damaged list", "<pendingimports><mdb path=",
       "CInstallHelper::Import The list of pending imports " + list + " cannot be read.\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install.t.dir.Write("product/data/pendingImports.xml", c.content);
    helper.ImportPendingDatabases();
    EXPECT_THAT(install.LogText(), HasSubstr(c.logged));
    EXPECT_EQ(Exists(list), c.listStays);
  }
  EXPECT_THAT(Calls(), IsEmpty());

  // A cabinet's databases cannot be listed over a list nobody can read: the cabinet
  // fails instead of being recorded with databases no run would import.
  AddMdb("dbsvrfz.mdb");
  EXPECT_ANY_THROW(helper.RememberPendingImports());
  EXPECT_EQ(TempDir::Read(list), "<pendingimports><mdb path=");
}

}  // namespace
}  // namespace tavo::test
