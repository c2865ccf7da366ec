/*
 * Checks how the install helper names and surveys cabinets before extraction. MakeCabKeyTest and
 * FillCabFileInfoTest build a CInstallHelper directly at data version 50. They check the key
 * derived from a cabinet file name and the fields filled in from a file on disk. CabinetMapTest
 * uses the medium fixture to build the cabinet map, from a setup.xml list or, without one, from
 * the cabinets in the medium directory. It then reads the map's order, per-cabinet file counts and
 * byte estimates, the survey totals, the log and message boxes. SpaceEstimates drives
 * EstimateFileSpace under several configuration strings against files already in the product
 * directory.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>

#include "engine/install_helper.h"
#include "support/installation.h"
#include "support/medium.h"

namespace tavo {
namespace {

struct KeyCase {
  const char* fileName;
  const char* key;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.fileName; }

class MakeCabKeyTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  // Each parameter gets its own installation, so no case sees another's files or settings.
  test::Installation install;
};

TEST_P(MakeCabKeyTest, KeyOfFileNameAtDataVersion50) {
  CInstallHelper helper(install.platform, install.t.ui);
  helper.Run().SetDataVersion(50);
  EXPECT_EQ(helper.MakeCabKey(GetParam().fileName), GetParam().key);
}

// At version 50, a ~NN suffix of 49, 50 or 51 is dropped while 48 and 52 stay. A name without #
// keeps its suffix, and an empty # part goes with the suffix. Keys are upper case, lose any
// directory part, and have TPL as a whole first part turned into HS2, while TPLX stays.
INSTANTIATE_TEST_SUITE_P(
    Names, MakeCabKeyTest,
    ::testing::Values(KeyCase{"HS2._.DE#EH0012~51.CAB", "HS2._.DE#EH0012.CAB"},
                      KeyCase{"HS2._.DE#EH0012~49.cab", "HS2._.DE#EH0012.CAB"},
                      KeyCase{"HS2._.DE#EH0012~50.Cab", "HS2._.DE#EH0012.CAB"},
                      KeyCase{"HS2._.DE#EH0012~52.CAB", "HS2._.DE#EH0012~52.CAB"},
                      KeyCase{"HS2._.DE#EH0012~48.CAB", "HS2._.DE#EH0012~48.CAB"},
                      KeyCase{"HS2._.DE#~50.CAB", "HS2._.DE.CAB"},
                      KeyCase{"WI._.DE~50.CAB", "WI._.DE~50.CAB"},  // no "#": kept
                      KeyCase{"tpl._.de#eh0012.cab", "HS2._.DE#EH0012.CAB"},
                      KeyCase{"TPLX._.DE.CAB", "TPLX._.DE.CAB"},
                      KeyCase{"sub\\dir\\wi._.de.cab", "WI._.DE.CAB"}, KeyCase{"sub/TPL", "HS2"}));

TEST(FillCabFileInfoTest, FillsEveryFieldFromTheFile) {
  test::Installation install;
  CInstallHelper helper(install.platform, install.t.ui);
  helper.Run().SetDataVersion(50);
  const std::string path = install.t.dir.Write("medium/tpl._.de#eh0003~51.cab", "MSCF");
  const utimbuf written{1231840805, 1231840805};  // 2009-01-13 10:00:05 in the test zone (UTC)
  ASSERT_EQ(utime(path.c_str(), &written), 0);
  CabFileInfo info;
  // Every field is preset to a non-default value, so the test sees FillCabFileInfoFromFile
  // overwrite it: disc becomes 1, flags 0, and chain index and versions -1.
  info.flags = CAB_CHAIN | CAB_DISCARD;
  info.disk = 4;
  info.chainIndex = 0;
  info.startVersion = info.endVersion = 7;
  // The entry carries the lower-case file name. info.name comes out upper case, and info.key
  // follows MakeCabKey, dropping ~51.
  helper.FillCabFileInfoFromFile(info, install.t.dir.Sub("medium"),
                                 DirEntry{"tpl._.de#eh0003~51.cab", false, 4});
  EXPECT_EQ(info.name, "TPL._.DE#EH0003~51.CAB");
  EXPECT_EQ(info.key, "HS2._.DE#EH0003.CAB");
  EXPECT_EQ(info.disk, 1);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.chainIndex, -1);
  EXPECT_EQ(info.startVersion, -1);
  EXPECT_EQ(info.endVersion, -1);
  // version is formatted from the file's modification time set above, and both dates copy it.
  EXPECT_EQ(info.version, "2009-01-13 10:00:05");
  EXPECT_EQ(info.startDate, info.version);
  EXPECT_EQ(info.endDate, info.version);
}

class CabinetMapTest : public test::MediumFixture {
 protected:
  // Disc number and cabinet name of each entry in map order; several entries may share a disc
  // number.
  std::vector<std::pair<int, std::string>> MapOrder() const {
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [disk, info] : helper.Survey().Map()) order.emplace_back(disk, info.name);
    return order;
  }
  // True only for a log line equal to the whole text given.
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(CabinetMapTest, ListModeOrdersByDiscAndKeepsDocumentOrderAmongEqualDiscs) {
  install.t.dir.Write("product/data/b.txt", std::string(30, 'x'));
  WriteSetupXml(R"(<setup><group>
      <cab name="kds.a.de.cab" disk="2" version="1"><file size="10" name="data\a.txt"/></cab>
      <cab name="KDS.B.DE.CAB" disk="1" version="1"><f size="20" name="data\b.txt"/><f size="5" name="c"/></cab>
      <cab name="KDS._.DE.CAB" disk="2" version="1"/>
      <cab name="KDS.A.EN.CAB" disk="1" version="1"/>
      <cab name="KDS.C.DE.CAB" disk="1" version="1"/>
      <cab name="SNK.A.DE.CAB" disk="1" version="1"><f size="99" name="x"/></cab>
    </group></setup>)");
  helper.CreateCabFileMap();
  EXPECT_EQ(
      MapOrder(),
      (std::vector<std::pair<int, std::string>>{
          {1, "KDS.B.DE.CAB"}, {1, "KDS.A.EN.CAB"}, {2, "KDS.A.DE.CAB"}, {2, "KDS._.DE.CAB"}}));
  // find(1) yields KDS.B.DE.CAB, the first disc-1 entry in document order.
  const CabFileInfo& b = helper.Survey().Map().find(1)->second;
  EXPECT_EQ(b.fileCount, 2);
  EXPECT_EQ(b.requiredBytes, 20 - 30 + 5);  // replacing a larger file gives room back
  EXPECT_EQ(b.key, "KDS.B.DE.CAB");
  EXPECT_EQ(helper.Survey().Map().find(2)->second.requiredBytes, 10);
  // The last entry, KDS._.DE.CAB, lists no files.
  EXPECT_EQ(std::prev(helper.Survey().Map().end())->second.fileCount, 0);
  // 3 files in all: 2 from KDS.B.DE.CAB and 1 from KDS.A.DE.CAB.
  EXPECT_EQ(helper.Survey().FilesToInstall(), 3);
  // The total is -5 for KDS.B.DE.CAB plus 10 for KDS.A.DE.CAB.
  EXPECT_EQ(helper.Survey().RequiredBytes(), 5);
  EXPECT_TRUE(Logged("CreateCabFileMap: try to load:" + medium + "/setup.xml"));
  EXPECT_TRUE(Logged("CreateCabFileMapFromXml :" + medium + "/setup.xml"));
  EXPECT_TRUE(Logged("CInstallHelper::CreateCabFileMapFromXml :KDS.B.DE.CAB<_"));
  EXPECT_FALSE(Logged("CInstallHelper::CreateCabFileMapFromXml :SNK.A.DE.CAB<_"));
}

// Looked up one directory at a time: files of a missing directory between files of
// present ones, names in another case, a directory on the way missing.
TEST_F(CabinetMapTest, FilesAlreadyThereGiveTheirRoomBackWhicheverDirectoryTheyAreIn) {
  install.t.dir.Write("product/data/b.txt", std::string(30, 'x'));
  install.t.dir.Write("product/Data2/C.TXT", std::string(7, 'x'));
  WriteSetupXml(R"(<setup><cab name="KDS.B.DE.CAB" disk="1" version="1">
      <f size="20" name="data\b.txt"/><f size="5" name="new\x.txt"/><f size="5" name="new\y.txt"/>
      <f size="10" name="DATA2\c.txt"/><f size="6" name="new\deeper\z.txt"/>
      <f size="4" name="data\B.TXT"/><f size="3" name="data2"/></cab></setup>)");
  helper.CreateCabFileMap();
  EXPECT_EQ(helper.Survey().RequiredBytes(), (20 - 30) + 5 + 5 + (10 - 7) + 6 + (4 - 30) + 3);
}

TEST_F(CabinetMapTest, AnErrorInTheListKeepsTheCabinetsBeforeIt) {
  WriteSetupXml(R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="1"/>
      <cab name="KDS.B.DE.CAB" disk="two" version="1"/>
      <cab name="KDS.C.DE.CAB" disk="1" version="1"/></setup>)");
  helper.CreateCabFileMap();
  // The cabinet before the bad disk attribute stays and the one after it is never read. A single
  // warning box names error 5.
  EXPECT_EQ(MapOrder(), (std::vector<std::pair<int, std::string>>{{1, "KDS.A.DE.CAB"}}));
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, "error(5) in 'CInstallHelper::CreateCabFileMapFromXml'");
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kIconWarning);
}

TEST_F(CabinetMapTest, ListErrorsNameTheirStep) {
  // Each list fails at its own check: no name, no version, a file without size, or a size that is
  // not a number. The last fails even though the cabinet's first file was valid.
  const std::pair<const char*, const char*> cases[] = {
      {R"(<s><cab disk="1" version="1"/></s>)", "error(4)"},
      {R"(<s><cab name="KDS.A.DE.CAB" disk="1"/></s>)", "error(6)"},
      {R"(<s><cab name="KDS.A.DE.CAB" disk="1" version="1"><f name="x"/></cab></s>)", "error(10)"},
      {R"(<s><cab name="KDS.A.DE.CAB" disk="1" version="1"><f size="1" name="x"/><f size="big" name="y"/></cab></s>)",
       "error(10)"},
  };
  for (const auto& [xml, step] : cases) {
    // Boxes are cleared per list, so each case must show exactly one.
    install.t.ui.boxes.clear();
    WriteSetupXml(xml);
    helper.CreateCabFileMap();
    EXPECT_TRUE(helper.Survey().Map().empty()) << xml;
    ASSERT_EQ(install.t.ui.boxes.size(), 1u) << xml;
    EXPECT_EQ(install.t.ui.boxes[0].text,
              std::string(step) + " in 'CInstallHelper::CreateCabFileMapFromXml'");
  }
}

TEST_F(CabinetMapTest, AListWithoutCabinetsIsNoReasonToSearchTheDirectory) {
  MakeCabinet("KDS.A.DE.CAB", {{"a.txt", "a"}});
  WriteSetupXml("<setup/>");
  helper.CreateCabFileMap();
  EXPECT_TRUE(helper.Survey().Map().empty());
  EXPECT_EQ(helper.Survey().RequiredBytes(), 0);
  // No log line mentions FromDir, so an empty list does not fall back to surveying the directory.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("FromDir"), std::string::npos);
}

TEST_F(CabinetMapTest, WithoutAListTheDirectoryIsSurveyed) {
  MakeCabinet("kds.a.de.cab", {{"data/a.txt", "12345"}, {"b.txt", "123"}});
  MakeCabinet("SNK.A.DE.CAB", {{"a.txt", "a"}});
  MakeCabinet("KDS.A.FR.Cab", {{"a.txt", "a"}});
  helper.CreateCabFileMap();
  // Of the three cabinets on the medium only KDS.A.DE.CAB enters the map, stored upper case, yet
  // all three count as tested.
  ASSERT_EQ(MapOrder(), (std::vector<std::pair<int, std::string>>{{1, "KDS.A.DE.CAB"}}));
  const CabFileInfo& info = helper.Survey().Map().begin()->second;
  EXPECT_EQ(info.fileCount, 2);
  // 8 is 5 plus 3, the sizes of the two entries, with no existing files to subtract.
  EXPECT_EQ(info.requiredBytes, 8);
  EXPECT_EQ(helper.Survey().FilesToInstall(), 2);
  EXPECT_EQ(helper.Survey().RequiredBytes(), 8);
  // After the survey the installer is out of extract mode with no current cabinet.
  EXPECT_FALSE(helper.Installer().ExtractMode());
  EXPECT_EQ(helper.Installer().CurrentCab(), nullptr);
  EXPECT_TRUE(Logged("CreateCabFileMapFromDir: " + medium + "/*.cab"));
  EXPECT_TRUE(Logged("CInstallHelper::CreateCabFileMapFromDir :KDS.A.DE.CAB<_"));
  EXPECT_TRUE(Logged("CreateCabFileMapFromDir: 3 files tested; 1 files possibly needed"));
}

TEST_F(CabinetMapTest, ADamagedCabinetIsReportedAndLeftOut) {
  install.t.dir.Write("medium/KDS.A.DE.CAB", "MSCF but not a cabinet");
  MakeCabinet("KDS.B.DE.CAB", {{"a.txt", "a"}});
  helper.CreateCabFileMap();
  EXPECT_EQ(MapOrder(), (std::vector<std::pair<int, std::string>>{{1, "KDS.B.DE.CAB"}}));
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  // rfind at position 0 checks that the box text starts with the header and the path, each ended
  // by CR LF; the rest is not compared.
  EXPECT_EQ(install.t.ui.boxes[0].text.rfind(
                "CreateCabFileMapFromDir:\r\n" + medium + "/KDS.A.DE.CAB\r\n", 0),
            0u)
      << install.t.ui.boxes[0].text;
}

struct EstimateCase {
  const char* configuration;
  const char* target;  // below the product directory
  int64_t size;
  int64_t estimate;
};

TEST_F(CabinetMapTest, SpaceEstimates) {
  install.t.dir.Write("product/data/old.mdb", std::string(40, 'x'));
  install.t.dir.Write("product/data/other.txt", std::string(70, 'x'));
  // At 49, old.mdb gives 100-40=60, and other.txt gives 50-70=-20 in both versions, while new.txt
  // counts its size. At 50, the .mdb targets expect 300 despite the 40-byte old.mdb, IPSVRAP_2.mdb
  // expects 500, and ipsvret.MDB expects 200 at 6.
  const EstimateCase cases[] = {
      {"A-1-49-1-1", "data\\old.mdb", 100, 60},        {"A-1-49-1-1", "data\\other.txt", 50, -20},
      {"A-1-50-1-1", "data\\other.txt", 50, -20},      {"A-1-50-1-1", "data\\new.txt", 50, 50},
      {"A-1-50-1-1", "data\\IPSVRAP_2.mdb", 100, 500}, {"A-1-6-1-1", "data\\ipsvret.MDB", 100, 200},
      {"A-1-50-1-1", "data\\old.Mdb", 100, 300},       {"A-1-50-1-1", "data\\.mdb", 100, 300},
      {"A-1-100-1-1", "data\\old.mdb", 100, 60},  // "100" sorts before "50"
  };
  for (const EstimateCase& c : cases) {
    // Settings are reset before each case, so one configuration does not carry into the next.
    InstallationSettingsMemory::Reset();
    install.SetConfiguration(c.configuration);
    EXPECT_EQ(helper.EstimateFileSpace(install.productDir() + c.target, c.size), c.estimate)
        << c.configuration << " " << c.target;
  }
  InstallationSettingsMemory::Reset();
  install.SetConfiguration("A-1-50-1-1");
  install.t.dir.Write("product/sqlserverdata/mdfs/IPSVRAP_2.txt", "");
  // With an empty IPSVRAP_2.txt under sqlserverdata/mdfs, the estimate for ipsvrap_2.mdb drops
  // from 500 to 0.
  EXPECT_EQ(helper.EstimateFileSpace(install.productDir() + "data\\ipsvrap_2.mdb", 100), 0);
}

}  // namespace
}  // namespace tavo
