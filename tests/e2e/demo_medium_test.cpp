// The demo as scripts/demo.sh sets it up, without its build and its printing: the
// installation of scripts/demo-installation.sh, the medium of tavo-demo-medium, and
// silent runs of tavo-datasetup on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/md5.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/sqlite_file.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::ProgramResult;
using test::TempDir;

// access with F_OK only asks whether the path resolves, so a directory counts as existing just as
// a file does; any failure of the call, including a missing parent, reads as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using test::Shell;

using Demo = test::DemoInstallation;

// Two silent runs on one fresh demo installation, one after the other, which the
// tests below look at; made once, as every run syncs what it writes.
struct DemoRuns {
  // Members are built in declaration order, so the temporary directory exists before the
  // installation is created inside it and outlives it on destruction.
  TempDir dir;
  Demo demo{dir};
  ProgramResult first;
  std::string firstResultText;
  // Snapshot of the data files taken between the runs; ASecondRunInstallsNothingNew compares the
  // files after the second run against it.
  std::map<std::string, std::string> filesAfterFirst;
  // Byte offset at which the second run's part of the setup log begins: FirstLog reads up to it,
  // ASecondRunInstallsNothingNew reads from it on.
  size_t logSizeAfterFirst = 0;
  ProgramResult second;
  std::string secondResultText;
};

// Every test of this fixture shares one installation and its two runs, so a test here must only
// read the installation; the one that writes uses new names in the shared directory.
class DemoTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. If the installation could not be created it stops
  // there, leaving every result default, and SetUp then fails each test with the same assertion.
  static void SetUpTestSuite() {
    runs_ = new DemoRuns;
    if (!runs_->demo.created()) return;
    runs_->first = runs_->demo.Setup();
    // Each run's result text is read right after that run, before the next one starts, so the two
    // runs can be checked apart.
    runs_->firstResultText = runs_->demo.ResultText();
    runs_->filesAfterFirst = runs_->demo.DataFiles();
    runs_->logSizeAfterFirst = runs_->demo.LogSize();
    // The second run goes over the same installation with nothing changed in between, which is
    // what makes it a rerun.
    runs_->second = runs_->demo.Setup();
    runs_->secondResultText = runs_->demo.ResultText();
  }
  static void TearDownTestSuite() {
    delete runs_;
    runs_ = nullptr;
  }
  // An ASSERT here ends the test before its body, so no test checks details of a first run that
  // failed or did not ask to reboot.
  void SetUp() override {
    ASSERT_TRUE(runs_->demo.created());
    ASSERT_EQ(runs_->first.status, 0) << runs_->first.err;
    ASSERT_EQ(runs_->firstResultText, "ok: reboot=false");
  }

  static const Demo& demo() { return runs_->demo; }
  static const DemoRuns& runs() { return *runs_; }
  // The first run's part of the setup log.
  static std::string FirstLog() { return demo().Log(0, runs_->logSizeAfterFirst); }

 private:
  // Owned here: allocated in SetUpTestSuite, deleted in TearDownTestSuite, null outside that span.
  static DemoRuns* runs_;
};

DemoRuns* DemoTest::runs_ = nullptr;

// The installed files are those of the first run: the second run changes none of
// them (ASecondRunInstallsNothingNew).
TEST_F(DemoTest, TheCabinetsThatFitTheInstallationAreInstalled) {
  // Paths are relative to the product directory and each content is compared in full, newline
  // included.
  const std::pair<const char*, const char*> installed[] = {
      {"data/wi/k/de/workshop-manual.txt", "Workshop manual, brand K, German\n"},
      {"data/wi/k/en/workshop-manual.txt", "Workshop manual, brand K, English\n"},  // disc 2
      {"data/kds/parts-catalogue.txt", "Parts catalogue of 2010-06-15\n"},
  };
  for (const auto& [file, content] : installed) EXPECT_EQ(demo().ProductFile(file), content);

  // Each path that must not exist, with the reason that is printed when it does.
  const std::pair<const char*, const char*> passedOver[] = {
      {"data/wi/m", "brand M is not the installation's"},
      {"data/wi/k/fr", "French is not installed"},
      {"data/fish", "the medium FISH is not the installation's"},
      {"data/slp", "the control file's item refuses SLP"},
      {"data/hs2/de/repair-texts-gh.txt", "the GH variant needs GH mode"},
      {"data/hs2/HS2TEXT-GH.MDB", "the GH variant needs GH mode"},
  };
  for (const auto& [path, why] : passedOver) {
    EXPECT_FALSE(Exists(demo().Product() + "/" + path)) << why;
  }
  // The disc 2 cabinets were found beside disc 1, without a prompt.
  EXPECT_NE(FirstLog().find("DISK 2;OK 1   ;CInstallHelper::Install CAB=" + demo().Medium() +
                            "/CD2/HS2._.DE#EH0013.CAB<_OK"),
            std::string::npos);
}

TEST_F(DemoTest, TheChainKeepsTheDataSetAndTheUpdatesThatConnect) {
  // Data set, updates 1-12 and 13 in this order; not 16-20 (a gap after 13) and not
  // the database at 13 (it does not follow the installed database).
  EXPECT_EQ(demo().ProductFile("data/hs2/de/repair-texts.txt"),
            "HS2 repair texts (German): update 13, export of 2010-07-01\n");
  EXPECT_FALSE(Exists(demo().Product() + "/data/hs2/de/recalls.txt"));
  // Only the size is checked: 2048 bytes for the database that came with the data set.
  EXPECT_EQ(demo().ProductFile("data/hs2/HS2TEXT.MDB").size(), 2048u);
  // Order and values both count: cabinets without a version record an empty one, the data set
  // records 0 and the update chain 13, its last installed update.
  EXPECT_EQ(demo().ConfigEntries(), (std::vector<std::pair<std::string, std::string>>{
                                        {"KDS.CAB", ""},
                                        {"WI.K.DE.CAB", ""},
                                        {"WI.K.EN.CAB", ""},
                                        {"HS2._.DE.CAB", "0"},
                                        {"HS2._.DE#EH", "13"},
                                    }));
  const std::string log = FirstLog();
  // %-30s pads the cabinet name to 30 characters and %3d right-aligns each number in three;
  // TPL._.DE#EH~01.CAB has 18 characters and gets 12 spaces, and 1 and 12 print as "  1" and "
  // 12".
  for (const std::string& line :
       {FormatPrintf("need       : %-30s\t%3d - %3d, %s", "TPL._.DE#EH~01.CAB", 1, 12,
                     "2010-06-01 06:00:00"),
        FormatPrintf("discarding : %-30s\t%3d - %3d, %s", "HS2._.DE#EH~02.CAB", 16, 20,
                     "2010-09-01 06:00:00"),
        FormatPrintf("discarding : %-30s\t%3d - %3d, %s", "HS2._.DE#EHDB0013.CAB", 13, 13,
                     "2010-07-01 06:00:00")}) {
    // Searching with the CRLF appended makes each match a whole line's end, so a longer line
    // starting the same way does not pass.
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line;
  }
}

TEST_F(DemoTest, TheControlFileWorksInAllFourStages) {
  // Empty pieces are dropped, so the trailing newline after the last note adds no entry.
  const std::vector<std::string> notes =
      SplitNonEmpty(demo().ProductFile("Log/demo-stages.txt"), "\n");
  // Each run writes one note per stage, four per run.
  ASSERT_EQ(notes.size(), 8u);  // two runs
  // The first four notes are the first run's. The cabinet list starts and ends with a comma.
  EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 4),
            (std::vector<std::string>{
                "preinstall: medium " + demo().Disc1() + ", previous medium none",
                "preextract: cabinets ,HS2._.DE.CAB,TPL._.DE#EH~01.CAB,HS2._.DE#EH~02.CAB,"
                "KDS.CAB,WI.K.DE.CAB,HS2._.DE#EH0013.CAB,HS2._.DE#EHDB0013.CAB,WI.K.EN.CAB,",
                "postextract: 2 MDB files below " + demo().Product() + "/data",
                "postinstall: data version 35 from " + demo().Disc1()}));
  // The first run's registry value, read by the second run.
  EXPECT_EQ(notes[4],
            "preinstall: medium " + demo().Disc1() + ", previous medium " + demo().Disc1());

  // Opens the settings store that the runs wrote, to read a value directly rather than through the
  // log.
  const std::unique_ptr<Registry> store = OpenSqliteRegistry(demo().Store(), nullptr);
  ASSERT_NE(store, nullptr);
  // Read access in the 32-bit view; the test stops if the key is absent.
  const auto key =
      store->OpenKey("SOFTWARE\\Norvent AG\\TavoWin\\DataUpdate", reg_access::kRead, RegView::k32);
  ASSERT_NE(key, nullptr);
  RegValue value;
  ASSERT_EQ(key->QueryValue("DataVersion", value), kRegOk);
  // The stored DWORD matches the version 35 given in the postinstall note above.
  EXPECT_EQ(RegDataToDword(value.data), 35u);
  EXPECT_EQ(key->QueryValue("SqlServerData", value), kRegNotFound);  // only from version 50

  EXPECT_NE(FirstLog().find("DelConfigItem: DEL(WI.K.FR.CAB;WI.L.FR.CAB), IGN(null) ==>OK\r\n"),
            std::string::npos);
  // After the run no temporary copy of the repair texts is left beside the real file.
  EXPECT_FALSE(Exists(demo().Product() + "/data/hs2/de/repair-texts.txt.tmp"));
  // The maintenance statements keep the installation's languages and brands.
  const test::SqliteFile apos(demo().Product() + "/data/IPSVRAP.MDB");
  // ORDER BY 1 makes the comparison independent of the order in which rows were inserted.
  EXPECT_EQ(apos.Column("SELECT SPRACHKENNZEICHEN FROM SPRACHKENNZEICHEN ORDER BY 1"),
            (std::vector<std::string>{"de-DE", "en-GB"}));
  EXPECT_EQ(apos.Column("SELECT MARKE FROM FI_APOS ORDER BY 1"),
            (std::vector<std::string>{"K", "L"}));
}

TEST_F(DemoTest, ASecondRunInstallsNothingNew) {
  EXPECT_EQ(runs().second.status, 0) << runs().second.err;
  EXPECT_EQ(runs().secondResultText, "ok: reboot=false");
  // Compared with the snapshot from between the runs: same names and same contents.
  EXPECT_EQ(demo().DataFiles(), runs().filesAfterFirst);
  // Only the part of the log written by the second run.
  const std::string log = demo().Log(runs().logSizeAfterFirst);
  // Not one cabinet was installed in the second run.
  EXPECT_EQ(log.find("CInstallHelper::Install CAB="), std::string::npos) << log;
  EXPECT_NE(log.find("           0 files to install\r\n"), std::string::npos) << log;
}

TEST_F(DemoTest, ADescriptionFileIsReadLikeTheBuiltInOne) {
  // One stderr file serves both builder runs below; each run's error text also comes back in its
  // result.
  const std::string err = runs().dir.Sub("builder-stderr.txt");
  // The builder prints its built-in description; building from that printed text must give the
  // same setup and control files as the demo's medium.
  const ProgramResult printed =
      test::RunProgram("", "tavo-demo-medium", {"--print-description"}, err);
  ASSERT_EQ(printed.status, 0);
  const std::string file = runs().dir.Write("demo.xml", printed.out);
  const std::string medium = runs().dir.Sub("from-file");
  const ProgramResult built =
      test::RunProgram("", "tavo-demo-medium", {"--description", file, medium}, err);
  ASSERT_EQ(built.status, 0) << built.err;
  for (const char* name : {"CD1/setup.xml", "CD1/control.xml"}) {
    EXPECT_EQ(TempDir::Read(medium + "/" + name), TempDir::Read(demo().Medium() + "/" + name))
        << name;
  }
}

// The medium builder on its own.
class DemoMediumBuilderTest : public ::testing::Test {
 protected:
  // Runs the builder with no extra environment and its stderr in the test's own directory.
  ProgramResult Build(const std::vector<std::string>& args) {
    return test::RunProgram("", "tavo-demo-medium", args, dir_.Sub("stderr.txt"));
  }

  // A new directory for each test, so outputs such as "out" never meet across tests.
  TempDir dir_;
};

TEST_F(DemoMediumBuilderTest, WhatADescriptionHoldsReachesTheMedium) {
  // A slash in a file name becomes a backslash in setup.xml (data\sub/a.txt gives data\sub\a.txt);
  // a file with content gets its size from it ("alpha" gives 5), one with only a size gets that
  // many bytes; disk 3 places the cabinet under CD3.
  dir_.Write("m.xml", R"(<medium>
      <cab name="A.CAB" disk="3" version="v1">
        <file name="data\sub/a.txt">alpha</file>
        <file name="data\b.bin" size="40"/>
        <version name="version\HS2\HS2._.DE#EH.XML" start="2" end="9" startdate="s" enddate="e"/>
      </cab>
      <control name="control#35.xml"><root><init version="35"/></root></control>
    </medium>)");
  const ProgramResult built = Build({"--description", dir_.Sub("m.xml"), dir_.Sub("out")});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string list = TempDir::Read(dir_.Sub("out/CD1/setup.xml"));
  EXPECT_NE(list.find(R"(<cab name="A.CAB" disk="3" version="v1">)"), std::string::npos) << list;
  EXPECT_NE(list.find(R"(<file name="data\sub\a.txt" size="5" />)"), std::string::npos) << list;
  EXPECT_NE(list.find(R"(<file name="data\b.bin" size="40" />)"), std::string::npos) << list;
  EXPECT_NE(TempDir::Read(dir_.Sub("out/CD1/control#35.xml")).find(R"(<init version="35" />)"),
            std::string::npos);
  // The cabinet, unpacked by the reference extractor, holds the files as described.
  ASSERT_TRUE(Shell("cabextract -q -d " + QuoteArgument(dir_.Sub("x")) + " " +
                    QuoteArgument(dir_.Sub("out/CD3/A.CAB"))));
  EXPECT_EQ(TempDir::Read(dir_.Sub("x/data/sub/a.txt")), "alpha");
  EXPECT_EQ(TempDir::Read(dir_.Sub("x/data/b.bin")).size(), 40u);
  pugi::xml_document version;
  ASSERT_TRUE(
      version.load_string(TempDir::Read(dir_.Sub("x/version/HS2/HS2._.DE#EH.XML")).c_str()));
  EXPECT_STREQ(
      version.select_node("/root/var[@name='extractendversion']/@value").attribute().value(), "9");
}

TEST_F(DemoMediumBuilderTest, AGeneratedMediumHoldsWhatItsManifestSays) {
  const std::vector<std::string> options = {"--generate", "--cabinets",    "3",    "--files",
                                            "2",          "--size",        "3000", "--discs",
                                            "2",          "--compression", "none"};
  // Takes its extra arguments by value and puts the common options in front, so the options always
  // come before the output directory.
  auto with = [&options](std::vector<std::string> more) {
    more.insert(more.begin(), options.begin(), options.end());
    return more;
  };
  ASSERT_EQ(Build(with({"--manifest", dir_.Sub("a.xml"), dir_.Sub("a")})).status, 0);
  const test::Manifest manifest = test::ReadManifest(dir_.Sub("a.xml"));
  // Three cabinets over two discs: the first two go on disc 1, the third on disc 2, numbered from
  // C0001.
  const std::pair<const char*, const char*> discs[] = {
      {"KDS._.DE.C0001.CAB", "1"}, {"KDS._.DE.C0002.CAB", "1"}, {"KDS._.DE.C0003.CAB", "2"}};
  ASSERT_EQ(manifest.size(), std::size(discs));
  for (const auto& [name, disk] : discs) {
    SCOPED_TRACE(name);
    // at throws for a name missing from the manifest, which gtest reports as a failure of this
    // test.
    const test::ManifestCabinet& cabinet = manifest.at(name);
    EXPECT_EQ(cabinet.disk, disk);
    ASSERT_EQ(cabinet.files.size(), 2u);
    // Unpacked by the reference extractor, the cabinet holds files of the digests listed.
    const std::string unpacked = dir_.Sub(std::string("x/") + name);
    ASSERT_TRUE(Shell("cabextract -q -d " + QuoteArgument(unpacked) + " " +
                      QuoteArgument(dir_.Sub(std::string("a/CD") + disk + "/" + name))));
    for (const auto& [file, md5] : cabinet.files) {
      const std::string content = TempDir::Read(unpacked + "/" + test::ProductPath(file));
      // --size gives the size of each generated file, 3000 bytes.
      EXPECT_EQ(content.size(), 3000u) << file;
      EXPECT_EQ(Md5Hex(content), md5) << file;
    }
  }
  // Stored, not packed: a cabinet is bigger than its files.
  EXPECT_GT(std::filesystem::file_size(dir_.Sub("a/CD1/KDS._.DE.C0001.CAB")), 6000u);

  // The same numbers give the same files, another seed other ones.
  ASSERT_EQ(Build(with({"--manifest", dir_.Sub("b.xml"), dir_.Sub("b")})).status, 0);
  // Without --seed the same options give a byte-identical manifest, so generation is repeatable.
  EXPECT_EQ(TempDir::Read(dir_.Sub("b.xml")), TempDir::Read(dir_.Sub("a.xml")));
  // Only the first file's digest is compared, which is enough to show that the seed changes the
  // content.
  ASSERT_EQ(Build(with({"--seed", "7", "--manifest", dir_.Sub("c.xml"), dir_.Sub("c")})).status, 0);
  const test::Manifest reseeded = test::ReadManifest(dir_.Sub("c.xml"));
  EXPECT_NE(reseeded.at("KDS._.DE.C0001.CAB").files[0].second,
            manifest.at("KDS._.DE.C0001.CAB").files[0].second);
}

TEST_F(DemoMediumBuilderTest, ATextMediumHoldsWordTextThroughout) {
  // Printable ASCII from space to tilde, plus CR and LF.
  const auto onlyText = [](const std::string& content) {
    return std::all_of(content.begin(), content.end(),
                       [](char c) { return (c >= ' ' && c <= '~') || c == '\r' || c == '\n'; });
  };
  // The "mixed" content must contain some byte outside that set, while "text" must contain none.
  for (const char* content : {"mixed", "text"}) {
    SCOPED_TRACE(content);
    const std::string medium = dir_.Sub(content);
    ASSERT_EQ(Build({"--generate", "--cabinets", "1", "--files", "1", "--size", "3000", "--content",
                     content, medium})
                  .status,
              0);
    const std::string unpacked = medium + "-x";
    ASSERT_TRUE(Shell("cabextract -q -d " + QuoteArgument(unpacked) + " " +
                      QuoteArgument(medium + "/CD1/KDS._.DE.C0001.CAB")));
    // Path of the first file of the first generated cabinet.
    const std::string file = TempDir::Read(unpacked + "/data/gen/c0001/f00001.dat");
    ASSERT_EQ(file.size(), 3000u);
    EXPECT_EQ(onlyText(file), std::string(content) == "text");
  }
}

TEST_F(DemoMediumBuilderTest, WrongGenerationOptionsAreRefusedWithTheirReason) {
  // Each line of options with a part of the message it must produce; 0 and 10000 are both outside
  // the range allowed for --cabinets.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--cabinets", "3"}, "--cabinets needs --generate"},
      {{"--generate", "--description", "d.xml"}, "--generate and --description exclude each other"},
      {{"--generate", "--cabinets", "2", "--discs", "3"}, "more discs than cabinets"},
      {{"--generate", "--cabinets", "0"}, R"(invalid value "0" for --cabinets)"},
      {{"--generate", "--cabinets", "10000"}, R"(invalid value "10000" for --cabinets)"},
      {{"--generate", "--size", "-1"}, R"(invalid value "-1" for --size)"},
      {{"--generate", "--seed", "x"}, R"(invalid value "x" for --seed)"},
      {{"--generate", "--compression", "lzx"}, R"(invalid value "lzx" for --compression)"},
      {{"--generate", "--content", "noise"}, R"(invalid value "noise" for --content)"},
  };
  for (const auto& [args, error] : cases) {
    // Copied so the output directory can be appended last, as the positional argument.
    std::vector<std::string> line = args;
    line.push_back(dir_.Sub("out"));
    SCOPED_TRACE(JoinWith(line, " "));
    const ProgramResult built = Build(line);
    // Exit status 2 marks a wrong command line, apart from the 1 given for a faulty description
    // below.
    EXPECT_EQ(built.status, 2);
    EXPECT_NE(built.err.find(error), std::string::npos) << built.err;
    // Every case uses the same output directory, which is checked only because no refused run may
    // create it.
    EXPECT_FALSE(Exists(dir_.Sub("out")));
  }
}

// A description's text, with part of the error message it must produce.
struct FaultCase {
  const char* description;
  const char* error;
};

TEST_F(DemoMediumBuilderTest, FaultyDescriptionsAreRefusedWithTheirReason) {
  // Among the faults: "a" and "A" count as the same name in one cabinet, and a database whose
  // statement fails is reported under its file name.
  const FaultCase cases[] = {
      {"<medium><cab", "line 1: "},
      {"<media/>", "the description's element is <medium>"},
      {R"(<medium><cab name="A.CAB" disk="1"><file name="a">x</file></cab></medium>)",
       R"(<cab name="A.CAB">: attribute "version" missing)"},
      {R"(<medium><cab name="A.CAB" disk="0" version="v"><file name="a">x</file></cab></medium>)",
       R"(attribute "disk" is not a number from 1 to 99)"},
      {R"(<medium><cab name="A.CAB" disk="1" version="v"/></medium>)",
       "a cabinet needs at least one file"},
      {R"(<medium><cab name="A.CAB" disk="1" version="v"><file name="..\a">x</file></cab></medium>)",
       "must be a relative path"},
      {R"(<medium><cab name="A.CAB" disk="1" version="v"><file name="/a">x</file></cab></medium>)",
       "must be a relative path"},
      {R"(<medium><cab name="A.CAB" disk="1" version="v"><file name="a">x</file><file name="A">y</file></cab></medium>)",
       "the cabinet holds this name twice"},
      {R"(<medium><cab name="A.CAB" disk="1" version="v"><database name="a.mdb">CREATE TABLE</database></cab></medium>)",
       "a.mdb: "},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].description);
    // Each case gets its own description file and output directory, so nothing one case leaves
    // behind affects the next.
    const std::string file = dir_.Write("d" + std::to_string(i) + ".xml", cases[i].description);
    const std::string out = dir_.Sub("out" + std::to_string(i));
    const ProgramResult built = Build({"--description", file, out});
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find(cases[i].error), std::string::npos) << built.err;
  }
}

TEST_F(DemoMediumBuilderTest, ADirectoryThatHoldsSomethingIsLeftAlone) {
  dir_.Write("out/mine.txt", "mine");
  // With only the output directory given, the builder writes its built-in medium; it must refuse
  // here and write no part of it.
  const ProgramResult built = Build({dir_.Sub("out")});
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.err.find("exists and is not an empty directory"), std::string::npos);
  EXPECT_FALSE(Exists(dir_.Sub("out/CD1")));
}

}  // namespace
}  // namespace tavo
