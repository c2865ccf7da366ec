/*
 * Tests how CInstallHelper records installed cabinets in the product's config.xml, asserting on
 * the exact text of the file and the log after each call. Entries are matched to cabinets
 * case-insensitively and replaced in place; unmatched ones are appended after the existing
 * entries. Chain cabinets are recorded under their chain part, with a lastversion and exportdate
 * that only move forward. Load failures, unparsable chain state and failed saves are reported by
 * numbered step, as a message box unless the dialog is silent. GetConfigFilePath and
 * RecordCabFileInConfig, which locate and fill the file, are covered at the end.
 */
#include "engine/installed_config.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>

#include "common/user_interface.h"
#include "engine/install_helper.h"
#include "support/installation.h"

namespace tavo {
namespace {

// Builds a plain cabinet whose name and key are the same string. substr(0, 32) on a shorter
// version returns it whole, so both dates equal the version in every test here.
CabFileInfo Cabinet(const std::string& key, const std::string& version) {
  CabFileInfo info;
  info.name = key;
  info.key = key;
  info.version = version;
  info.startDate = version.substr(0, 32);
  info.endDate = info.startDate;
  return info;
}

// Builds a chain cabinet whose recorded version is its end date, so the tests can predict the
// version attribute from endDate alone.
CabFileInfo ChainCabinet(const std::string& key, int32_t endVersion, const std::string& endDate) {
  CabFileInfo info = Cabinet(key, endDate);
  info.flags = CAB_CHAIN;
  info.endVersion = endVersion;
  info.endDate = endDate;
  return info;
}

// install is declared before helper, so it is constructed first; helper's initializer reads
// install.platform and install.t.ui.
class InstalledConfigTest : public ::testing::Test {
 protected:
  std::string ConfigPath() const { return install.productDir() + "config.xml"; }
  std::string ConfigText() const { return test::TempDir::Read(ConfigPath()); }
  void WriteConfig(const std::string& text) { install.t.dir.Write("product/config.xml", text); }

  test::Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
};

TEST_F(InstalledConfigTest, FirstRecordCreatesTheFile) {
  // With no config.xml yet, the first record writes the whole root/cabfiles/cab structure. No
  // message box may appear.
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-01-01"));
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"WI._.DE.CAB\" version=\"2009-01-01\"/></cabfiles></root>");
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

TEST_F(InstalledConfigTest, RecordingAgainReplacesTheVersionOfTheSameEntry) {
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-01-01"));
  helper.UpdateConfig(Cabinet("AB._.DE.CAB", "2009-01-01"));
  // WI is found again and updated where it stands, so it stays ahead of AB, which was appended
  // after it.
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-03-01"));
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"WI._.DE.CAB\" version=\"2009-03-01\"/>"
            "<cab name=\"AB._.DE.CAB\" version=\"2009-01-01\"/></cabfiles></root>");
}

TEST_F(InstalledConfigTest, EntriesAreFoundWhateverTheirCase) {
  WriteConfig("<root><cabfiles><cab name=\"wi._.de.Cab\" version=\"2008\"/></cabfiles></root>");
  // The stored "wi._.de.Cab" matches "WI._.DE.CAB", and its name attribute takes the new spelling.
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-01-01"));
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"WI._.DE.CAB\" version=\"2009-01-01\"/></cabfiles></root>");
}

TEST_F(InstalledConfigTest, QuotesInANameDoNotChangeTheLookup) {
  WriteConfig("<root><cabfiles><cab name=\"A.CAB\" version=\"1\"/></cabfiles></root>");
  // The name is full of quotes, brackets and path syntax. The A.CAB entry must keep version "1",
  // and the new name must be appended exactly as given, as a second cab node.
  helper.UpdateConfig(Cabinet("X\"] | //cab[\"'.CAB", "2"));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(ConfigText().c_str()));
  const pugi::xpath_node_set cabs = document.select_nodes("//cab");
  ASSERT_EQ(cabs.size(), 2u);
  EXPECT_STREQ(cabs[0].node().attribute("version").value(), "1");
  EXPECT_STREQ(cabs[1].node().attribute("name").value(), "X\"] | //cab[\"'.CAB");
}

// One recorded-state case: the incoming chain end, and the lastversion and exportdate expected in
// config.xml afterwards.
struct ChainCase {
  int32_t endVersion;
  const char* endDate;
  const char* lastversion;  // expected afterwards
  const char* exportdate;
};
// Prints a case as its incoming version and date, so a failing parameter shows which one it was.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.endVersion << " " << c.endDate; }

class ChainStateTest : public InstalledConfigTest,
                       public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainStateTest, ChainStateOnlyMovesForward) {
  const ChainCase& c = GetParam();
  WriteConfig(
      "<root><cabfiles><cab name=\"HS2._.DE#EH\" version=\"old\" lastversion=\"20\" "
      "exportdate=\"2009-02-01 10:00\"/></cabfiles></root>");
  // The key ends in 0099.CAB, but the entry used is HS2._.DE#EH. Its version attribute is always
  // replaced by the end date; only the chain state depends on the case.
  helper.UpdateConfig(ChainCabinet("HS2._.DE#EH0099.CAB", c.endVersion, c.endDate));
  EXPECT_EQ(ConfigText(), std::string("<root><cabfiles><cab name=\"HS2._.DE#EH\" version=\"") +
                              c.endDate + "\" lastversion=\"" + c.lastversion + "\" exportdate=\"" +
                              c.exportdate + "\"/></cabfiles></root>");
}

// Against a recorded 20 / 2009-02-01 10:00: a lower endVersion keeps both values even with a later
// date. An equal version replaces exportdate only when the date is later. A higher version
// replaces both even with an earlier date, as 25 with 2008-12-31 shows.
INSTANTIATE_TEST_SUITE_P(
    RecordedLastVersion20, ChainStateTest,
    ::testing::Values(
        ChainCase{15, "2010-01-01 00:00", "20", "2009-02-01 10:00"},    // older chain: kept
        ChainCase{20, "2009-01-15 10:00", "20", "2009-02-01 10:00"},    // older export: kept
        ChainCase{20, "2009-02-01 10:00", "20", "2009-02-01 10:00"},    // same export
        ChainCase{20, "2009-03-01 08:00", "20", "2009-03-01 08:00"},    // newer export
        ChainCase{25, "2008-12-31 00:00", "25", "2008-12-31 00:00"}));  // higher version

TEST_F(InstalledConfigTest, ChainEntryWithoutStateGetsBoth) {
  // A chain cabinet with no existing entry creates one under its chain part, with lastversion 13
  // and exportdate copied from the cabinet.
  helper.UpdateConfig(ChainCabinet("HS2._.DE#GH0013.CAB", 13, "2009-05-05"));
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"HS2._.DE#GH\" version=\"2009-05-05\" lastversion=\"13\" "
            "exportdate=\"2009-05-05\"/></cabfiles></root>");
}

TEST_F(InstalledConfigTest, MalformedFileIsLeftUntouchedAndReported) {
  // The cab element is never closed, so the document cannot be parsed.
  const std::string broken = "<root><cabfiles><cab name=\"A\"></root>";
  WriteConfig(broken);
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-01-01"));
  // A file that could not be loaded is not saved over.
  EXPECT_EQ(ConfigText(), broken);
  EXPECT_EQ(install.LogText(), "ERROR in CInstallHelper::UpdateConfig can't lod >" + ConfigPath() +
                                   "<\n"
                                   "error(31) in 'CInstallHelper::UpdateConfig'\n");
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, "error(31) in 'CInstallHelper::UpdateConfig'");
  // Only the icon bits of the style are compared; any buttons in the style are ignored.
  EXPECT_EQ(install.t.ui.boxes[0].style & mb::kIconMask, mb::kIconWarning);
}

TEST_F(InstalledConfigTest, RecordedVersionThatIsNoNumberStopsAtStep40) {
  // The entry matches the chain, but its lastversion "twenty" is no number, so the update stops at
  // step 40.
  const std::string text =
      "<root><cabfiles><cab name=\"HS2._.DE#EH\" version=\"v\" lastversion=\"twenty\"/>"
      "</cabfiles></root>";
  WriteConfig(text);
  // Silent mode sends the error to the log only; the empty box list below depends on it.
  helper.Dialog().SetSilent(true);
  helper.UpdateConfig(ChainCabinet("HS2._.DE#EH0021.CAB", 21, "2009"));
  EXPECT_EQ(ConfigText(), text);
  EXPECT_EQ(install.LogText(), "error(40) in 'CInstallHelper::UpdateConfig'\n");
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

TEST_F(InstalledConfigTest, UnwritableFileStopsAtStep50) {
  // A directory in the file's place: nothing to load, and the save cannot replace it.
  install.t.fs.CreateDirectories(ConfigPath());
  helper.Dialog().SetSilent(true);
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "2009-01-01"));
  // The failed save at step 50 leaves the directory as it was.
  EXPECT_TRUE(install.t.fs.DirectoryExists(ConfigPath()));
  EXPECT_EQ(install.LogText(), "error(50) in 'CInstallHelper::UpdateConfig'\n");
}

TEST_F(InstalledConfigTest, SeveralCabinetsAreRecordedInOrderInOneReplacement) {
  WriteConfig("<root><cabfiles><cab name=\"WI._.DE.CAB\" version=\"2008\"/></cabfiles></root>");
  const CabFileInfo first = Cabinet("KDS._.DE.CAB", "2009-01-01");
  const CabFileInfo second = Cabinet("wi._.de.cab", "2009-02-01");
  // The vector overload applies the cabinets in the given order. The second matches the existing
  // WI entry, which keeps its first position and takes the lower-case name. KDS is appended, and
  // nothing is logged.
  helper.UpdateConfig(std::vector<const CabFileInfo*>{&first, &second});
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"wi._.de.cab\" version=\"2009-02-01\"/>"
            "<cab name=\"KDS._.DE.CAB\" version=\"2009-01-01\"/></cabfiles></root>");
  EXPECT_EQ(install.LogText(), "");
}

TEST_F(InstalledConfigTest, SeveralCabinetsInAMalformedFileAreEachReported) {
  const std::string broken = "<root><cabfiles><cab name=\"A\"></root>";
  WriteConfig(broken);
  helper.Dialog().SetSilent(true);
  const CabFileInfo first = Cabinet("WI._.DE.CAB", "2009-01-01");
  const CabFileInfo second = Cabinet("KDS._.DE.CAB", "2009-01-01");
  helper.UpdateConfig(std::vector<const CabFileInfo*>{&first, &second});
  EXPECT_EQ(ConfigText(), broken);
  const std::string report = "ERROR in CInstallHelper::UpdateConfig can't lod >" + ConfigPath() +
                             "<\nerror(31) in 'CInstallHelper::UpdateConfig'\n";
  // The load is tried again for each cabinet, so each one logs its own step-31 report.
  EXPECT_EQ(install.LogText(), report + report);
}

TEST_F(InstalledConfigTest, AnEntryThatCannotBeMadeIsReportedAndTheOthersRecorded) {
  WriteConfig(
      "<root><cabfiles><cab name=\"HS2._.DE#EH\" version=\"v\" lastversion=\"twenty\"/>"
      "</cabfiles></root>");
  helper.Dialog().SetSilent(true);
  const CabFileInfo before = Cabinet("WI._.DE.CAB", "2009-01-01");
  const CabFileInfo damaged = ChainCabinet("HS2._.DE#EH0021.CAB", 21, "2009");
  const CabFileInfo after = Cabinet("KDS._.DE.CAB", "2009-01-01");
  // The damaged chain cabinet logs step 40 and leaves its entry unchanged. The cabinets before and
  // after it are still appended, in order.
  helper.UpdateConfig(std::vector<const CabFileInfo*>{&before, &damaged, &after});
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"HS2._.DE#EH\" version=\"v\" lastversion=\"twenty\"/>"
            "<cab name=\"WI._.DE.CAB\" version=\"2009-01-01\"/>"
            "<cab name=\"KDS._.DE.CAB\" version=\"2009-01-01\"/></cabfiles></root>");
  EXPECT_EQ(install.LogText(), "error(40) in 'CInstallHelper::UpdateConfig'\n");
}

// One naming case: a key and its flags, the config.xml entry name expected for it, and the chain
// variant name expected for it.
struct EntryNameCase {
  const char* key;
  uint16_t flags;
  const char* entryName;
  const char* variantName;  // database and updates of a variant share it
};
// Prints a case as its key and flags.
void PrintTo(const EntryNameCase& c, std::ostream* os) { *os << c.key << " " << c.flags; }

class EntryNameTest : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(EntryNameTest, ChainCabinetsAreRecordedUnderTheirChainPart) {
  CabFileInfo info;
  info.key = GetParam().key;
  info.flags = GetParam().flags;
  EXPECT_EQ(ConfigEntryName(info), GetParam().entryName);
  EXPECT_EQ(ChainVariantName(info), GetParam().variantName);
}

// With CAB_CHAIN, the trailing version number and ".CAB" are cut off. EH and GH survive in either
// case, and a "DB" after them stays in the entry name but not in the variant name. An unknown part
// such as XY or a bare E cuts back to the '#', and a key without '#' stays whole. Without the
// flag, only the entry name keeps the full key.
INSTANTIATE_TEST_SUITE_P(
    Keys, EntryNameTest,
    ::testing::Values(
        EntryNameCase{"HS2._.DE#EHDB0012.CAB", CAB_CHAIN, "HS2._.DE#EHDB", "HS2._.DE#EH"},
        EntryNameCase{"HS2._.DE#GHDB0012.CAB", CAB_CHAIN, "HS2._.DE#GHDB", "HS2._.DE#GH"},
        EntryNameCase{"HS2._.DE#EH0012.CAB", CAB_CHAIN, "HS2._.DE#EH", "HS2._.DE#EH"},
        EntryNameCase{"HS2._.DE#GH0013.CAB", CAB_CHAIN, "HS2._.DE#GH", "HS2._.DE#GH"},
        EntryNameCase{"HS2._.DE#gh0013.CAB", CAB_CHAIN, "HS2._.DE#gh", "HS2._.DE#gh"},
        EntryNameCase{"HS2._.DE#XY0013.CAB", CAB_CHAIN, "HS2._.DE#", "HS2._.DE#"},
        EntryNameCase{"HS2._.DE#E", CAB_CHAIN, "HS2._.DE#", "HS2._.DE#"},
        EntryNameCase{"HS2._.DE.CAB", CAB_CHAIN, "HS2._.DE.CAB", "HS2._.DE.CAB"},
        EntryNameCase{"HS2._.DE#EH0012.CAB", 0, "HS2._.DE#EH0012.CAB", "HS2._.DE#EH"}));

TEST_F(InstalledConfigTest, ChainDecisionPathCreatesVersionDirectoryAndEmptyFile) {
  // The first call creates the version directory and an empty cabfiles document before returning
  // the path.
  const std::string path = helper.GetConfigFilePath();
  EXPECT_TRUE(install.t.fs.DirectoryExists(install.productDir() + "version"));
  EXPECT_EQ(path, install.productDir() + "config.xml");
  EXPECT_EQ(ConfigText(), "<root><cabfiles/></root>");

  // Computed once: the same path later, and an existing file is not rewritten.
  helper.UpdateConfig(Cabinet("WI._.DE.CAB", "1"));
  // Text after the record, used to show that the second GetConfigFilePath call leaves the file as
  // it is.
  const std::string recorded = ConfigText();
  EXPECT_EQ(helper.GetConfigFilePath(), path);
  EXPECT_EQ(ConfigText(), recorded);
}

// A version directory linked elsewhere leads the chain decision to no config.xml
// but the product directory's own, and nothing is written where the link leads.
TEST_F(InstalledConfigTest, ALinkedVersionDirectoryIsNotFollowed) {
  // The link target lies outside the product directory, so anything written through it would
  // appear under elsewhere.
  const std::string elsewhere = install.t.dir.Sub("elsewhere/version");
  install.t.fs.CreateDirectories(elsewhere);
  install.t.fs.CreateDirectories(install.productDir());
  ASSERT_EQ(symlink(elsewhere.c_str(), (install.productDir() + "version").c_str()), 0);
  EXPECT_EQ(helper.GetConfigFilePath(), install.productDir() + "config.xml");
  EXPECT_EQ(ConfigText(), "<root><cabfiles/></root>");
  EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("elsewhere/config.xml")));
}

// The test platform's local time zone is UTC.
class RecordCabFileTest : public InstalledConfigTest {
 protected:
  // Writes a cabinet stub and sets both its access and modification times to when. The date
  // recorded below is taken from that time.
  std::string WriteDated(const std::string& relative, std::time_t when) {
    const std::string path = install.t.dir.Write(relative, "MSCF");
    const utimbuf times{when, when};
    utime(path.c_str(), &times);
    return path;
  }
};

TEST_F(RecordCabFileTest, RecordsTheFoundFileUnderItsKeyAndDate) {
  // The file is stored in lower case but looked up in upper case below, and it is still found.
  WriteDated("medium/tpl._.de.cab", 1231840800);  // 2009-01-13 10:00:00 UTC
  helper.RecordCabFileInConfig(install.t.dir.Sub("medium/TPL._.DE.CAB"));
  // The entry is named HS2._.DE.CAB, not after the file on the medium. Its version is the file
  // time as "YYYY-MM-DD HH:MM:SS".
  EXPECT_EQ(ConfigText(),
            "<root><cabfiles><cab name=\"HS2._.DE.CAB\" version=\"2009-01-13 10:00:00\"/>"
            "</cabfiles></root>");
}

TEST_F(RecordCabFileTest, NothingFoundRecordsNothing) {
  // When the file is absent, config.xml is not created, and nobody is asked.
  helper.RecordCabFileInConfig(install.t.dir.Sub("medium/missing.cab"));
  EXPECT_FALSE(install.t.fs.FileExists(ConfigPath()));
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

}  // namespace
}  // namespace tavo
