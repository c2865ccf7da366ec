/*
 * Tests how cabinet names are split into medium, brand, language and chain tokens. It also tests
 * how the helper decides whether a cabinet is needed, going by the configuration, the Apos2
 * registry value, the installed languages, control file items and config.xml. SelectionTest builds
 * each record through Record, whose key comes from the helper, and passes it to IsCabFileNeeded,
 * which may also leave flags and chain versions on it. The table-driven loops set their
 * configuration anew for each case, so no case depends on the one before it.
 */
#include "engine/cabinet_selection.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "control/control_xml.h"
#include "support/medium.h"

namespace tavo {
namespace {

// One expected split: a cabinet name and the four tokens SplitCabName should give for it.
struct SplitCase {
  const char* name;
  CabNameParts parts;
};
// Lets gtest name a failing parameter by its cabinet name instead of printing the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCabNameTest : public ::testing::TestWithParam<SplitCase> {};

// Each token is compared on its own, so a failure points at the token that differs.
TEST_P(SplitCabNameTest, Tokens) {
  const CabNameParts parts = SplitCabName(GetParam().name);
  EXPECT_EQ(parts.medium, GetParam().parts.medium);
  EXPECT_EQ(parts.brand, GetParam().parts.brand);
  EXPECT_EQ(parts.language, GetParam().parts.language);
  EXPECT_EQ(parts.chain, GetParam().parts.chain);
}

// The cases show the rules. The .CAB extension and any directory part up to the last slash or
// backslash are dropped, and the first three dot tokens are medium, brand and language. A token
// after the language is dropped, while '#' ends the token it falls in and starts the chain, which
// keeps its own dots. A name without extension stays whole as the medium.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitCabNameTest,
    ::testing::Values(SplitCase{"HS2._.DE#EHDB0012.CAB", {"HS2", "_", "DE", "EHDB0012"}},
                      SplitCase{"WI.CAB", {"WI", "", "", ""}},
                      SplitCase{"HS2._.DE.X.CAB", {"HS2", "_", "DE", ""}},
                      SplitCase{"media\\cd1/TPL#EH.CAB", {"TPL", "", "", "EH"}},
                      SplitCase{"WI-2.A#X.Y.CAB", {"WI-2", "A", "", "X.Y"}},
                      SplitCase{"NOEXTENSION", {"NOEXTENSION", "", "", ""}}));

class SelectionTest : public test::MediumFixture {
 protected:
  // Writes Apos2 as a DWORD in the 32-bit registry view; the saz cases show IsMediumSelected
  // reading it.
  void SetApos2(uint32_t on) {
    install.t.registry
        ->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Infomittel", reg_access::kAllAccess,
                    RegView::k32)
        ->SetValue("Apos2", RegType::kDword, RegDwordData(on));
  }
  // Builds a record with the key the helper derives from the name, with a fixed default version
  // date.
  CabFileInfo Record(const std::string& name, const std::string& version = "2010-01-01") {
    CabFileInfo info;
    info.name = name;
    info.key = helper.MakeCabKey(name);
    info.version = version;
    return info;
  }
  // Answers IsCabFileNeeded for a fresh record; the record, with anything the call set on it, is
  // then dropped.
  bool Needed(const std::string& name, const std::string& version = "2010-01-01") {
    CabFileInfo info = Record(name, version);
    return helper.IsCabFileNeeded(info);
  }
};

// One media case: the medium token, a configuration whose fourth field is the media mask, the
// Apos2 value and the expected answer.
struct MediumCase {
  const char* token;
  const char* configuration;
  int apos2;
  bool selected;
};

// Traced: wi is selected with masks 8, 1024 and 524288 but not with 2, and WI-2 is selected like
// wi with 8. saz is selected with mask 2 only when Apos2 is 1, yet with 2048 even when it is 0.
// xyz is not selected even with mask 2147483647. An empty token is selected with mask 0, ALL with
// mask 1, and hs2 is not selected with mask 0.
TEST_F(SelectionTest, MediaFollowTheMediaMaskAndTheAlternativeFlag) {
  const MediumCase cases[] = {
      {"wi", "A-1-50-8-3", 0, true},      {"wi", "A-1-50-1024-3", 0, true},
      {"wi", "A-1-50-524288-3", 0, true}, {"wi", "A-1-50-2-3", 0, false},
      {"WI-2", "A-1-50-8-3", 0, true},    {"xyz", "A-1-50-2147483647-3", 0, false},
      {"saz", "A-1-50-2-3", 1, true},     {"saz", "A-1-50-2-3", 0, false},
      {"saz", "A-1-50-2048-3", 0, true},  {"", "A-1-50-0-3", 0, true},
      {"ALL", "A-1-50-1-3", 0, true},     {"hs2", "A-1-50-0-3", 0, false},
  };
  for (const MediumCase& c : cases) {
    InstallationSettingsMemory::Reset();
    install.SetConfiguration(c.configuration);
    SetApos2(c.apos2);
    EXPECT_EQ(helper.IsMediumSelected(c.token), c.selected) << c.token << " " << c.configuration;
  }
}

// One brand case: the run's data version, the brand token, the brand mask placed in the
// configuration's fifth field, and the expected answer.
struct BrandCase {
  int dataVersion;
  const char* token;
  const char* brandMask;
  bool selected;
};

// At data version 25 the mask is not consulted, so Q passes with mask 0. From 26 on, mask 3
// selects A and b but not C or Q, so letters match without regard to case. _ needs mask 1, and an
// empty token passes even with mask 0.
TEST_F(SelectionTest, BrandsFollowTheBrandMaskFromDataVersion26On) {
  const BrandCase cases[] = {
      {25, "Q", "0", true}, {50, "_", "1", true},  {50, "_", "0", false}, {50, "A", "3", true},
      {50, "b", "3", true}, {50, "C", "3", false}, {50, "Q", "3", false}, {26, "", "0", true},
  };
  for (const BrandCase& c : cases) {
    InstallationSettingsMemory::Reset();
    install.SetConfiguration(std::string("A-1-50-4096-") + c.brandMask);
    helper.Run().SetDataVersion(c.dataVersion);
    EXPECT_EQ(helper.IsBrandSelected(c.token), c.selected)
        << c.dataVersion << " " << c.token << " " << c.brandMask;
  }
}

// Each rejected name fails a single filter: the media mask, the brand mask or the installed
// languages. An empty name is rejected as well, and a name without a language token passes.
TEST_F(SelectionTest, FiltersComeBeforeEverythingElse) {
  EXPECT_FALSE(Needed(""));
  EXPECT_FALSE(Needed("SNK._.DE.CAB"));  // medium not in the mask
  EXPECT_FALSE(Needed("HS2.C.DE.CAB"));  // brand not in the mask
  EXPECT_FALSE(Needed("HS2._.FR.CAB"));  // language not installed
  EXPECT_TRUE(Needed("HS2._.EN.CAB"));
  EXPECT_TRUE(Needed("HS2.A.CAB"));
}

// A survey reads the installed languages once for all its cabinets; a language a
// later stage installs counts for the selections after it.
TEST_F(SelectionTest, ASurveysReadingOfTheLanguagesEndsWithIt) {
  // Of the two cabinets, only the EN one passes the language filter, so the survey's map holds a
  // single entry.
  WriteSetupXml(R"(<setup><cab name="HS2._.FR.CAB" disk="1" version="1"/>
      <cab name="HS2._.EN.CAB" disk="1" version="1"/></setup>)");
  helper.CreateCabFileMap();
  ASSERT_EQ(helper.Survey().Map().size(), 1u);
  EXPECT_EQ(helper.Survey().Map().begin()->second.name, "HS2._.EN.CAB");

  // Once the installed languages change after the survey, a new selection sees the change, so the
  // survey's reading ends with the survey.
  install.SetLanguages({1031, 2057, 1036});
  EXPECT_TRUE(Needed("HS2._.FR.CAB"));
}

TEST_F(SelectionTest, ControlFileItemsKeepCabinetsOut) {
  // An item whose filefilter matches HS2.*.DE* and whose function returns 0 keeps matching
  // cabinets out; other names are untouched.
  WriteControl(R"(<root><item filefilter="HS2.*.DE*">function test(n){return 0;}</item></root>)");
  helper.Control().FindControlFile(medium, true);
  CControlXml control(helper);
  helper.Control().SetXml(&control);
  EXPECT_FALSE(Needed("HS2._.DE.CAB"));
  EXPECT_TRUE(Needed("HS2._.EN.CAB"));
  // Detaches the local control before it is destroyed at the end of the test.
  helper.Control().SetXml(nullptr);
}

// The name, the survey's gh mode, whether the record is needed, and the flags and version
// IsCabFileNeeded leaves on it; -1 marks a rejected record.
struct ChainCase {
  const char* name;
  bool ghMode;
  bool needed;
  uint16_t flags;
  int version;  // start and end
};

// EH variants are taken only outside gh mode and GH variants only inside it. DB adds CAB_DATABASE
// and GH adds CAB_GH, and four digits after the variant give the named version, so EHDB0012 gives
// 12 as both start and end. A chain without digits gets 0, and a ~ suffix after the digits leaves
// the number alone: EH0020~50 gives 20.
TEST_F(SelectionTest, ChainCabinetsAreClassifiedByVariant) {
  const ChainCase cases[] = {
      {"HS2._.DE#EHDB0012.CAB", false, true, CAB_CHAIN | CAB_DATABASE | CAB_NAMED_VERSION, 12},
      {"HS2._.DE#GH0013.CAB", false, false, 0, -1},
      {"HS2._.DE#EHDB0012.CAB", true, false, 0, -1},
      {"HS2._.DE#GH0013.CAB", true, true, CAB_CHAIN | CAB_GH | CAB_NAMED_VERSION, 13},
      {"HS2._.DE#GHDB0014.CAB", true, true, CAB_CHAIN | CAB_DATABASE | CAB_GH | CAB_NAMED_VERSION,
       14},
      {"TPL._.DE#EH.CAB", false, true, CAB_CHAIN, 0},
      {"TPL._.DE#EH0020~50.CAB", false, true, CAB_CHAIN | CAB_NAMED_VERSION, 20},
  };
  for (const ChainCase& c : cases) {
    // Every case sets the mode, since they all share one survey.
    helper.Survey().SetGhMode(c.ghMode);
    CabFileInfo info = Record(c.name);
    EXPECT_EQ(helper.IsCabFileNeeded(info), c.needed) << c.name << " gh=" << c.ghMode;
    EXPECT_EQ(info.flags, c.flags) << c.name << " gh=" << c.ghMode;
    EXPECT_EQ(info.startVersion, c.version) << c.name;
    EXPECT_EQ(info.endVersion, c.version) << c.name;
    if (c.needed) {
      EXPECT_EQ(info.chainIndex, 0) << c.name;
    }
  }
}

TEST_F(SelectionTest, NamedChainVersionsIgnoreWhatIsInstalled) {
  // config.xml records the chain at a date far past the cabinet's, yet the named-version cabinet
  // is still needed: its date is not compared with the record.
  WriteConfigXml(
      R"(<root><cabfiles><cab name="HS2._.DE#EH" version="2099-01-01"/></cabfiles></root>)");
  EXPECT_TRUE(Needed("HS2._.DE#EH0012.CAB", "2000-01-01"));
}

struct VersionCase {
  const char* config;  // config.xml, or nullptr for none
  const char* name;
  const char* version;
  bool needed;
};

// A cabinet is needed only when its version is later than the recorded one; an equal version is
// not enough. An entry with an empty version keeps the cabinet out, while an entry without the
// attribute does not. Names match without regard to case, and a config.xml that does not load
// counts as none.
TEST_F(SelectionTest, VersionCheckAgainstConfigXml) {
  const VersionCase cases[] = {
      {nullptr, "HS2._.DE.CAB", "2000-01-01", true},
      {R"(<root><cabfiles><cab name="HS2._.DE.CAB" version="2009-05-01"/></cabfiles></root>)",
       "HS2._.DE.CAB", "2009-04-30", false},
      {R"(<root><cabfiles><cab name="HS2._.DE.CAB" version="2009-05-01"/></cabfiles></root>)",
       "HS2._.DE.CAB", "2010-01-01", true},
      {R"(<root><cabfiles><cab name="HS2._.DE.CAB" version="2009-05-01"/></cabfiles></root>)",
       "HS2._.DE.CAB", "2009-05-01", false},
      {R"(<root><cabfiles><cab name="HS2.A.DE.CAB" version=""/></cabfiles></root>)", "HS2.A.DE.CAB",
       "2010-01-01", false},
      {R"(<root><cabfiles><cab name="HS2.A.DE.CAB"/></cabfiles></root>)", "HS2.A.DE.CAB",
       "2010-01-01", true},
      // Written by another program in another case: the same entry.
      {R"(<root><cabfiles><cab name="hs2.a.de.cab" version="2011-01-01"/></cabfiles></root>)",
       "HS2.A.DE.CAB", "2010-01-01", false},
      {"<root><cabfiles>", "HS2.A.DE.CAB", "2010-01-01", true},  // does not load
  };
  for (const VersionCase& c : cases) {
    if (c.config) {
      WriteConfigXml(c.config);
    } else {
      // The case without config.xml removes the file an earlier case wrote, since all cases share
      // the product directory.
      std::remove((install.productDir() + "config.xml").c_str());
    }
    CabFileInfo info = Record(c.name, c.version);
    EXPECT_EQ(helper.IsCabFileNeeded(info), c.needed) << c.name << " " << c.version;
    // A rejected record keeps no flags.
    if (!c.needed) {
      EXPECT_EQ(info.flags, 0) << c.name;
    }
    if (c.needed && std::string(c.name) == "HS2._.DE.CAB") {
      EXPECT_EQ(info.flags, CAB_CHAIN | CAB_DATABASE | CAB_FULLSET);
    }
  }
  // Not even the config.xml that fails to load raises a message box.
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

}  // namespace
}  // namespace tavo
