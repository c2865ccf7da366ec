#include <gtest/gtest.h>
#include <utime.h>

#include "engine/install_helper.h"
#include "support/installation.h"

namespace tavo {
namespace {

struct KeyCase {
  const char* fileName;
  const char* key;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.fileName; }

class MakeCabKeyTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  test::Installation install;
};

TEST_P(MakeCabKeyTest, KeyOfFileNameAtDataVersion50) {
  CInstallHelper helper(install.platform, install.t.ui);
  helper.dataVersion = 50;
  EXPECT_EQ(helper.MakeCabKey(GetParam().fileName), GetParam().key);
}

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
  helper.dataVersion = 50;
  const std::string path = install.t.dir.Write("medium/tpl._.de#eh0003~51.cab", "MSCF");
  const utimbuf written{1231840805, 1231840805};  // 2009-01-13 10:00:05 in the test zone (UTC)
  ASSERT_EQ(utime(path.c_str(), &written), 0);
  CabFileInfo info;
  info.flags = CAB_CHAIN | CAB_DISCARD;
  info.disk = 4;
  info.chainIndex = 0;
  info.startVersion = info.endVersion = 7;
  helper.FillCabFileInfoFromFile(info, install.t.dir.Sub("medium"),
                                 DirEntry{"tpl._.de#eh0003~51.cab", false, 4});
  EXPECT_EQ(info.name, "TPL._.DE#EH0003~51.CAB");
  EXPECT_EQ(info.key, "HS2._.DE#EH0003.CAB");
  EXPECT_EQ(info.disk, 1);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.chainIndex, -1);
  EXPECT_EQ(info.startVersion, -1);
  EXPECT_EQ(info.endVersion, -1);
  EXPECT_EQ(info.version, "2009-01-13 10:00:05");
  EXPECT_EQ(info.startDate, info.version);
  EXPECT_EQ(info.endDate, info.version);
}

}  // namespace
}  // namespace tavo
