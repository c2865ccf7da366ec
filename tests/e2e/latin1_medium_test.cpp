// A medium mounted with an 8-bit encoding: the path of its directory holds a byte
// that is not UTF-8, and scripts, commands and the store must take it as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "support/demo_installation.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::DemoInstallation;
using test::ProgramResult;
using test::TempDir;

TEST(Latin1MediumTest, AMediumWhosePathIsNotUtf8InstallsLikeAnyOtherAndIsRecordedByteForByte) {
  TempDir dir;
  DemoInstallation demo(dir);
  ASSERT_TRUE(demo.created());
  const std::string medium = "Datentr\xE4ger";  // "Datenträger" on an ISO-8859-1 mount
  ASSERT_TRUE(demo.BuildMedium(medium, {}));

  const ProgramResult run = demo.Setup(medium);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(demo.ResultText(medium), "ok: reboot=false");
  const std::string log = demo.Log();
  EXPECT_EQ(log.find("JScript"), std::string::npos) << PrintableText(log);

  // The control file's scripts saw the path, and the store keeps it, unchanged.
  const std::string disc = demo.Disc1(medium);
  EXPECT_EQ(PrintableText(demo.StoreValue("LastMedium")), PrintableText(disc));
  EXPECT_EQ(demo.StoreValue("DataVersion"), "35");
  const std::string stages = demo.ProductFile("Log/demo-stages.txt");
  for (const std::string& line : {"preinstall: medium " + disc + ", previous medium none\n",
                                  "postinstall: data version 35 from " + disc + "\n"}) {
    EXPECT_NE(stages.find(line), std::string::npos)
        << PrintableText(line) << "\nin\n" << PrintableText(stages);
  }
  // Every cabinet the demo installation wants is in, as from any other medium.
  EXPECT_EQ(demo.ProductFile("data/wi/k/de/workshop-manual.txt"),
            "Workshop manual, brand K, German\n");
}

}  // namespace
}  // namespace tavo
