/*
 * Tests how the chain decision keeps or discards cabinets of a version chain, on generated
 * cabinets entered directly into the helper's survey. Add classifies a cabinet, adds it to the
 * survey totals and to the disc-keyed map. DecideSortedChainItems then compares the chain against
 * config.xml and marks the rest with CAB_DISCARD, lowering the totals. Kept lists the cabinets
 * that remain. Further tests cover reading version files from cabinets, the summary text, and the
 * ordering of cabinet keys.
 */
#include "engine/version_chain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/medium.h"

namespace tavo {
namespace {

class VersionChainTest : public test::MediumFixture {
 protected:
  // An update or database cabinet whose versions come from its version file.
  void AddRange(const std::string& name, int start, int end, const std::string& date = "2010-01-01",
                int disk = 1) {
    // The version file is placed under version/HS2/ with the name VersionFileName derives from the
    // cabinet name. The date parameter reaches only that file; the cabinet's own version stays
    // 2010-01-01.
    const std::string versionFile = VersionFileName(name, "HS2");
    MakeCabinet(name, {{"version/HS2/" + versionFile, test::VersionXml(start, end, date, date)},
                       {"data/" + name + ".txt", "0123456789"}});
    Add(name, "2010-01-01", disk);
  }
  // A cabinet as the selection classifies it, with one file of 10 bytes.
  CabFileInfo& Add(const std::string& name, const std::string& version = "2010-01-01",
                   int disk = 1) {
    // The selection must accept each cabinet first. The size and count are set only after
    // IsCabFileNeeded has classified it.
    CabFileInfo info;
    info.name = name;
    info.key = helper.MakeCabKey(name);
    info.version = version;
    info.startDate = info.endDate = version;
    info.disk = disk;
    EXPECT_TRUE(helper.IsCabFileNeeded(info)) << name;
    info.requiredBytes = 10;
    info.fileCount = 1;
    // Totals go up by one file and 10 bytes per cabinet. Each discard must bring them back down,
    // which the checks on FilesToInstall and RequiredBytes rely on.
    helper.Survey().AddTotals(1, 0, 10);
    // The map is keyed by disk and emplace returns an iterator. The returned reference is to the
    // stored copy, so tests can read its flags after the decision.
    return helper.Survey().Map().emplace(disk, info)->second;
  }
  void Installed(const std::string& entries) {
    WriteConfigXml("<root><cabfiles>" + entries + "</cabfiles></root>");
  }
  // Matches one whole log line exactly, not part of one.
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

struct ChainCase {
  const char* what;
  std::vector<std::pair<int, int>> updates;  // start, end; named EH~01, EH~02, ...
  std::vector<std::string> kept;
};

TEST_F(VersionChainTest, UpdatesBringTheInstalledVersionForwardWithoutGaps) {
  // The installed version is 10. One update 11 to 20 alone covers everything, so the others are
  // dropped. 11-12, 13-15 and 16-20 connect step by step. After 11-12, a gap leaves 16-20 out.
  // 13-15 never joins 10. 5-10 ends at the installed version and is dropped.
  const ChainCase cases[] = {
      {"one covers all", {{11, 20}, {16, 20}, {13, 15}, {11, 12}}, {"HS2._.DE#EH~01.CAB"}},
      {"three connect",
       {{16, 20}, {13, 15}, {11, 12}},
       {"HS2._.DE#EH~01.CAB", "HS2._.DE#EH~02.CAB", "HS2._.DE#EH~03.CAB"}},
      {"a gap", {{16, 20}, {11, 12}}, {"HS2._.DE#EH~02.CAB"}},
      {"not connected", {{13, 15}}, {}},
      {"installed already", {{5, 10}, {11, 12}}, {"HS2._.DE#EH~02.CAB"}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the map and the totals, so each case starts from none.
    helper.Survey().Clear();
    // The entry is in lower case and still matches the EH chain.
    Installed(R"(<cab name="HS2._.DE#eh" version="x" lastversion="10" exportdate="2009-01-01"/>)");
    for (size_t i = 0; i < c.updates.size(); ++i) {
      AddRange("HS2._.DE#EH~0" + std::to_string(i + 1) + ".CAB", c.updates[i].first,
               c.updates[i].second);
    }
    EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
    EXPECT_EQ(Kept(), c.kept);
    EXPECT_EQ(helper.Survey().FilesToInstall(), static_cast<int32_t>(c.kept.size()));
    EXPECT_EQ(helper.Survey().RequiredBytes(), 10 * static_cast<int64_t>(c.kept.size()));
  }
}

TEST_F(VersionChainTest, KeptUpdatesStayInMapOrder) {
  // An entry written by this program, without version or exportdate.
  Installed(R"(<cab name="HS2._.DE#EH" lastversion="10"/>)");  // written by this program
  AddRange("HS2._.DE#EH~01.CAB", 11, 12, "2010-01-01", 3);
  AddRange("HS2._.DE#EH~02.CAB", 16, 20, "2010-01-01", 1);
  AddRange("HS2._.DE#EH~03.CAB", 13, 15, "2010-01-01", 2);
  EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
  // The kept updates come out by disk key (1, 2, 3), not by version.
  EXPECT_EQ(Kept(), (std::vector<std::string>{"HS2._.DE#EH~02.CAB", "HS2._.DE#EH~03.CAB",
                                              "HS2._.DE#EH~01.CAB"}));
  // The 19 spaces pad the 11-character name to 30 columns. With no exportdate, nothing follows the
  // comma.
  EXPECT_TRUE(Logged("installed  : HS2._.DE#eh" + std::string(19, ' ') + "\t       10, "));
}

TEST_F(VersionChainTest, ACompleteDataSetStaysWhenNothingIsInstalled) {
  Add("HS2._.DE.CAB");
  Add("HS2._.DE#EHDB0012.CAB");
  EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
  // With nothing installed, the full data set is kept and marked CAB_FULLSET. It stays first in
  // the map, since equal disk keys keep their insertion order.
  EXPECT_EQ(Kept().front(), "HS2._.DE.CAB");
  EXPECT_NE(helper.Survey().Map().begin()->second.flags & CAB_FULLSET, 0);
}

TEST_F(VersionChainTest, ACompleteDataSetIsDiscardedOnceADatabaseIsInstalled) {
  Installed(R"(<cab name="HS2._.DE#ehdb" lastversion="12" exportdate="2009-01-01"/>)");
  CabFileInfo& full = Add("HS2._.DE.CAB");
  EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
  // Once a database entry is installed, the full set is discarded, and CAB_FULLSET is not set on
  // it.
  EXPECT_EQ(full.flags & (CAB_FULLSET | CAB_DISCARD), CAB_DISCARD);
  EXPECT_TRUE(Kept().empty());
}

struct DatabaseCase {
  const char* exportDate;
  int reachedByUpdates;  // installed "eh" version
  bool kept;
};

TEST_F(VersionChainTest, ADatabaseCabinetAtTheInstalledVersionNeedsANewerExport) {
  // The database cabinet is at version 12, as is the installed database of 2009-01-01. It is kept
  // only for a later export, and only if the installed EH chain also reaches 12.
  const DatabaseCase cases[] = {
      {"2009-02-01", 12, true},
      {"2009-01-01", 12, false},
      {"2008-12-31", 12, false},
      {"2009-02-01", 11, false},  // the updates do not reach its version
  };
  for (const DatabaseCase& c : cases) {
    SCOPED_TRACE(c.exportDate + std::string(" ") + std::to_string(c.reachedByUpdates));
    // Only the map is cleared here, not the totals.
    helper.Survey().Map().clear();
    Installed(R"(<cab name="HS2._.DE#EHDB" lastversion="12" exportdate="2009-01-01"/>)"
              R"(<cab name="HS2._.DE#eh" lastversion=")" +
              std::to_string(c.reachedByUpdates) + R"("/>)");
    Add("HS2._.DE#EHDB0012.CAB", c.exportDate);
    EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
    EXPECT_EQ(Kept().size(), c.kept ? 1u : 0u);
  }
}

TEST_F(VersionChainTest, ASingleVersionOneIsAnError) {
  CabFileInfo& one = Add("HS2._.DE#EH0001.CAB");
  EXPECT_EQ(helper.DecideSortedChainItems(0), 0);
  // A single cabinet named with version 1 is marked as an error and discarded.
  EXPECT_EQ(one.flags, CAB_CHAIN | CAB_SINGLE | CAB_NAMED_VERSION | CAB_ERROR | CAB_DISCARD);
  // The 11 spaces pad the 19-character name to 30 columns.
  EXPECT_TRUE(Logged("found error for HS2._.DE#EH0001.CAB" + std::string(11, ' ') + " attr(49)"));
}

TEST_F(VersionChainTest, RowsWithoutCabinets) {
  // With no cabinets, rows -1 and 2 return -1. After one cabinet on disk 1, row 1 returns -3.
  // Neither case logs anything.
  EXPECT_EQ(helper.DecideSortedChainItems(-1), -1);
  EXPECT_EQ(helper.DecideSortedChainItems(2), -1);
  Add("HS2._.DE#EH0012.CAB");
  EXPECT_EQ(helper.DecideSortedChainItems(1), -3);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(VersionChainTest, AnUnreadableConfigFileDiscardsTheRow) {
  WriteConfigXml("<root><cabfiles>");
  Add("HS2._.DE#EH0012.CAB");
  Add("HS2._.DE#EH0013.CAB");
  // A config.xml that cannot be loaded discards every cabinet in the row and returns -4.
  EXPECT_EQ(helper.DecideSortedChainItems(0), -4);
  EXPECT_TRUE(Kept().empty());
  EXPECT_EQ(helper.Survey().FilesToInstall(), 0);
  EXPECT_TRUE(Logged("ERROR in DecideSortedChainItems >>toc file must exist<<"));
}

TEST_F(VersionChainTest, VersionFileFailures) {
  // Three cabinets, each with a different flaw in its version file; EH~04 is not made at all.
  MakeCabinet("HS2._.DE#EH~01.CAB", {{"data/a.txt", "a"}});
  MakeCabinet("HS2._.DE#EH~02.CAB",
              {{"version/HS2/HS2._.DE#EH.XML",
                R"(<root><var name="extractstartversion" value="1"/></root>)"}});
  MakeCabinet("HS2._.DE#EH~03.CAB", {{"version/HS2/HS2._.DE#EH.XML", "<root>"}});
  const std::pair<const char*, const char*> cases[] = {
      {"HS2._.DE#EH~01.CAB", "no version file in cab"},
      {"HS2._.DE#EH~02.CAB", "version, missing vars"},
      {"HS2._.DE#EH~03.CAB", "version not loadable"},
      {"HS2._.DE#EH~04.CAB", "wrong cabfile"},
  };
  for (const auto& [name, failure] : cases) {
    CabFileInfo& info = Add(name);
    // Each failure returns false, sets CAB_ERROR and logs its own reason in brackets.
    EXPECT_FALSE(helper.FillSortedChainInfosFromVersionXml(info)) << name;
    EXPECT_NE(info.flags & CAB_ERROR, 0) << name;
    EXPECT_TRUE(Logged("ERROR in FillSortedChainInfosFromVersionXml of [" + std::string(name) +
                       "] >>" + failure + "<<"))
        << name;
  }
}

TEST_F(VersionChainTest, VersionFileOfASecondNameIsReadUnderTheFirst) {
  // The version file is stored in lower case under hs2, and it is still found.
  MakeCabinet("TPL._.DE#GH.CAB",
              {{"version/hs2/hs2._.de#gh.xml",
                test::VersionXml(11, 20, "2009-01-01 10:00", "2010-02-03 04:05")}});
  // GH mode lets the TPL cabinet's version file be read under the HS2 name.
  helper.Survey().SetGhMode(true);
  CabFileInfo& info = Add("TPL._.DE#GH.CAB");
  ASSERT_TRUE(helper.FillSortedChainInfosFromVersionXml(info));
  EXPECT_EQ(info.startVersion, 11);
  EXPECT_EQ(info.endVersion, 20);
  EXPECT_EQ(info.startDate, "2009-01-01 10:00");
  EXPECT_EQ(info.endDate, "2010-02-03 04:05");
  EXPECT_EQ(VersionFileName("TPL._.DE#GH.CAB", "HS2"), "HS2._.DE#GH.XML");
  // A name not ending in .CAB, or without '#', gets no version file name.
  EXPECT_EQ(VersionFileName("HS2._.DE#EH.CA", "HS2"), "");
  EXPECT_EQ(VersionFileName("HS2._.DE.CAB", "HS2"), "");
}

TEST(ChainSummaryTest, ListsDiscardedAndNeededCabinetsAndTheTotals) {
  CabFileInfo kept{"HS2._.DE#EH~01.CAB", "", "", 1, 0, 0, CAB_CHAIN, 0, 11, 20, "", "2010-01-01"};
  CabFileInfo gone{"HS2._.DE#EH~02.CAB",    "", "", 1,  0,  0,
                   CAB_CHAIN | CAB_DISCARD, 0,  13, 15, "", "2009"};
  // Discarded cabinets are listed first, then needed ones, each with its count. The totals passed
  // in come last. Counts and byte totals are right-aligned in 12 columns.
  const std::string expected =
      "------------\r\n"
      "discarding : HS2._.DE#EH~02.CAB            \t 13 -  15, 2009\r\n"
      "           1 files discarded\r\n"
      "need       : HS2._.DE#EH~01.CAB            \t 11 -  20, 2010-01-01\r\n"
      "           1 files not discarded\r\n"
      "           7 files to install\r\n"
      "        1234 byte required space\r\n"
      "------------\r\n";
  EXPECT_EQ(FormatChainSummary({&kept, &gone}, 7, 1234), expected);
}

TEST(CabKeyOrderTest, ComparesUpdateNumbersAsNumbers) {
  // Only the sign of a comparison matters.
  const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"HS2._.DE#EH0012.CAB", "HS2._.DE#EH0009.CAB", 1},
      {"A#EH2.CAB", "A#eh10.CAB", -1},
      {"A#EHDB2.CAB", "A#EHDB2.CAB", 0},
      {"A.CAB", "B.CAB", -1},
      {"A#X.CAB", "A#Y.CAB", -1},
      {"A#EH1.CAB", "A#X1.CAB", -1},
      {"AB#EH1", "A#EH1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareCabKeys(c.a, c.b)), c.order) << c.a << " " << c.b;
    // Swapping the operands must flip the sign.
    EXPECT_EQ(sign(CompareCabKeys(c.b, c.a)), -c.order) << c.b << " " << c.a;
  }
  // Chain prefixes ignore case and the variant after '#'. A key without '#' sorts after a chain
  // key.
  EXPECT_EQ(CompareChainPrefix("HS2._.DE#EH1", "hs2._.de#GH5"), 0);
  EXPECT_GT(CompareChainPrefix("HS2._.DE.CAB", "HS2._.DE#EH1"), 0);
}

}  // namespace
}  // namespace tavo
