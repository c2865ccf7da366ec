#include "database/package_validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/installation.h"

namespace tavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// MD5 test vectors of RFC 1321.
constexpr const char* kPackage = "abc";
constexpr const char* kPackageMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kScript = "message digest";
constexpr const char* kScriptMd5 = "f96b697d7cb7938d525a2f31aaf161d0";

std::string DigestLine(const std::string& digest, const std::string& name) {
  return digest + "  " + name + "\n";
}

// Digests for dbsvrfi in both md5sum forms, and for names the table leaves empty
// or does not know.
std::string ReleaseDigests() {
  return DigestLine(kPackageMd5, "dbsvrfi.dtsx") + std::string(kScriptMd5) +
         " *datasetup/DBSVRFI_index.sql\n" + DigestLine(kPackageMd5, "pass-haus.dtsx") +
         DigestLine(kScriptMd5, "pass-haus_index.sql") + DigestLine(kPackageMd5, "ipsvrsnk.dtsx") +
         DigestLine(kScriptMd5, "ipsvrsnk_index.sql") +
         DigestLine("900150983CD24FB0D6963F7D28E17F72", "audal.dtsx") +
         DigestLine(kScriptMd5, "audal_index.sql");
}

class PackageValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    digestFile = install.WriteFile("release/digests.md5", ReleaseDigests(), 0644);
    install.env.values["TAVO_DIGESTS"] = digestFile;
  }

  void WriteDatasetup(const std::string& name, const char* content) {
    install.t.dir.Write("product/datasetup/" + name, content);
  }

  Installation install;
  std::string digestFile;
};

TEST_F(PackageValidationTest, BothVerdictsAreAlwaysLogged) {
  const struct {
    const char* title;
    const char* package;   // content of <name>.dtsx; nullptr: missing
    const char* script;    // content of <name>_index.sql; nullptr: missing
    const char* fileName;  // the files' name on disk
    const char* name;      // the package name asked for
    const char* log;
    bool valid;
  } cases[] = {
      {"valid", kPackage, kScript, "dbsvrfi", "dbsvrfi", "DTSFileValid_SQLFileValid_", true},
      {"upper-case name", kPackage, kScript, "dbsvrfi", "DBSVRFI", "DTSFileValid_SQLFileValid_",
       true},
      {"missing script", kPackage, nullptr, "dbsvrfi", "dbsvrfi", "DTSFileValid_SQLFileNotValid_",
       false},
      {"missing package", nullptr, kScript, "dbsvrfi", "dbsvrfi", "DTSFileNotValid_SQLFileValid_",
       false},
      {"one byte changed", "abd", kScript, "dbsvrfi", "dbsvrfi", "DTSFileNotValid_SQLFileValid_",
       false},
      {"empty file", "", kScript, "dbsvrfi", "dbsvrfi", "DTSFileNotValid_SQLFileValid_", false},
      {"never imported", kPackage, kScript, "pass-haus", "pass-haus",
       "DTSFileNotValid_SQLFileNotValid_", false},
      {"never imported, nothing delivered", nullptr, nullptr, "pass-haus", "pass-haus",
       "DTSFileNotValid_SQLFileNotValid_", false},
      {"no rows", kPackage, kScript, "ipsvrsnk", "ipsvrsnk", "DTSFileNotValid_SQLFileNotValid_",
       false},
      {"upper-case expected digest", kPackage, kScript, "audal", "audal",
       "DTSFileNotValid_SQLFileValid_", false},
      {"nothing delivered", nullptr, nullptr, "kidal", "kidal", "DTSFileNotValid_SQLFileNotValid_",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Installation fresh;
    fresh.env.values["TAVO_DIGESTS"] = digestFile;
    const std::string base = std::string("product/datasetup/") + c.fileName;
    if (c.package) fresh.t.dir.Write(base + ".dtsx", c.package);
    if (c.script) fresh.t.dir.Write(base + "_index.sql", c.script);
    CInstallHelper helper(fresh.platform, fresh.t.ui);
    helper.Databases().FillExpectedDigests();
    EXPECT_EQ(helper.Databases().IsValidSqldataFiles(c.name), c.valid);
    EXPECT_EQ(fresh.LogText(), std::string(c.log) + "\n");
  }
}

TEST_F(PackageValidationTest, FileMd5IsLowerCaseHexOrNoDigest) {
  WriteDatasetup("x.dtsx", kPackage);
  WriteDatasetup("empty.sql", "");
  CInstallHelper helper(install.platform, install.t.ui);
  EXPECT_EQ(helper.Databases().GetFileMd5(install.productDir() + "datasetup/x.dtsx"), kPackageMd5);
  EXPECT_EQ(helper.Databases().GetFileMd5(install.productDir() + "datasetup/empty.sql"),
            "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(helper.Databases().GetFileMd5(install.productDir() + "datasetup/missing.sql"),
            std::nullopt);
}

TEST_F(PackageValidationTest, TableHasTheBuiltInRowsWithTheReleaseDigests) {
  std::vector<std::string> notes;
  const auto table = ReadExpectedDigests(install.platform, &notes);
  EXPECT_THAT(table, SizeIs(44));
  EXPECT_EQ(table.at("DBSVRFI.DTSX"), kPackageMd5);
  EXPECT_EQ(table.at("DBSVRFI_INDEX.SQL"), kScriptMd5);
  // Written as delivered: an upper-case digest is kept and then never matches.
  EXPECT_EQ(table.at("AUDAL.DTSX"), "900150983CD24FB0D6963F7D28E17F72");
  // Databases that are never imported keep empty rows whatever the file says.
  EXPECT_EQ(table.at("PASS-HAUS.DTSX"), "");
  EXPECT_EQ(table.at("PASS-HAUS_INDEX.SQL"), "");
  EXPECT_EQ(table.at("WTDAL_H.DTSX"), "");
  EXPECT_EQ(table.count("IPSVRSNK.DTSX"), 0U);
  EXPECT_EQ(table.at("KIDAL.DTSX"), "");
  EXPECT_THAT(notes, ElementsAre());
}

TEST_F(PackageValidationTest, MalformedLinesAreNotedAndSkipped) {
  install.WriteFile("release/digests.md5",
                    "# release 2011-03\n" + DigestLine(kPackageMd5, "kidal.dtsx") +
                        "900150983cd24fb0 kidal_index.sql\n"               // digest too short
                        "zz0150983cd24fb0d6963f7d28e17f72  rldal.dtsx\n",  // not hex
                    0644);
  std::vector<std::string> notes;
  const auto table = ReadExpectedDigests(install.platform, &notes);
  EXPECT_EQ(table.at("KIDAL.DTSX"), kPackageMd5);
  EXPECT_EQ(table.at("KIDAL_INDEX.SQL"), "");
  EXPECT_EQ(table.at("RLDAL.DTSX"), "");
  EXPECT_THAT(notes, ElementsAre("CInstallHelper::Digests file " + digestFile +
                                     " line 3 ignored: not in md5sum format",
                                 "CInstallHelper::Digests file " + digestFile +
                                     " line 4 ignored: not in md5sum format"));
}

enum class Owner { kRunningUser, kAnotherUser, kRootWhileAnotherUserRuns };

// The digests decide what runs with the administrator login: the file is used only
// when it is ours or root's and nobody else may write it. Others may read it.
TEST_F(PackageValidationTest, DigestFileIsUsedOnlyWhenOwnedByUsOrRootAndNotWritable) {
  WriteDatasetup("dbsvrfi.dtsx", kPackage);
  WriteDatasetup("dbsvrfi_index.sql", kScript);
  const std::string owner = " refused: its owner is neither the user running the program nor root";
  const std::string write = " refused: group or others may write it";
  const struct {
    mode_t mode;
    Owner owner;
    std::string refusal;  // empty: used
  } cases[] = {
      {0644, Owner::kRunningUser, ""},
      {0444, Owner::kRunningUser, ""},
      {0664, Owner::kRunningUser, write},
      {0646, Owner::kRunningUser, write},
      {0666, Owner::kRunningUser, write},
      {0644, Owner::kAnotherUser, owner},
      {0644, Owner::kRootWhileAnotherUserRuns, ""},
      {0664, Owner::kRootWhileAnotherUserRuns, write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " " << static_cast<int>(c.owner));
    install.t.system.userId = static_cast<uint32_t>(geteuid());
    chmod(digestFile.c_str(), 0644);  // the last case may have left it read-only
    const std::string path = install.WriteFile("release/digests.md5", ReleaseDigests(), c.mode);
    ASSERT_EQ(chown(path.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    if (c.owner == Owner::kAnotherUser) install.OwnByAnotherUser(path);
    if (c.owner == Owner::kRootWhileAnotherUserRuns &&
        !install.OwnByRootRunningAsAnotherUser(path)) {
      continue;  // only root can give a file to root
    }
    const bool used = c.refusal.empty();
    std::vector<std::string> notes;
    const auto table = ReadExpectedDigests(install.platform, &notes);
    EXPECT_THAT(table, SizeIs(44));
    EXPECT_EQ(table.at("DBSVRFI.DTSX"), used ? kPackageMd5 : "");
    if (used) {
      EXPECT_THAT(notes, ElementsAre());
    } else {
      EXPECT_THAT(notes, ElementsAre("CInstallHelper::Digests file " + digestFile + c.refusal));
    }
    CInstallHelper helper(install.platform, install.t.ui);
    helper.Databases().FillExpectedDigests();
    EXPECT_EQ(helper.Databases().IsValidSqldataFiles("dbsvrfi"), used);
  }
}

TEST_F(PackageValidationTest, MissingDigestFileLeavesEveryRowEmpty) {
  install.env.values["TAVO_DIGESTS"] = install.t.dir.Sub("release/none.md5");
  std::vector<std::string> notes;
  const auto table = ReadExpectedDigests(install.platform, &notes);
  EXPECT_THAT(table, SizeIs(44));
  for (const auto& [key, digest] : table) EXPECT_EQ(digest, "") << key;
  EXPECT_THAT(notes, ElementsAre("CInstallHelper::Digests file " +
                                 install.t.dir.Sub("release/none.md5") + " not found"));
}

TEST_F(PackageValidationTest, DigestFileLivesBesideTheProgram) {
  install.env.values["TAVO_DIGESTS"] = "";
  install.t.system.programPath = "/opt/tavo/bin/tavo-datasetup";
  EXPECT_EQ(DigestFilePath(install.platform), "/opt/tavo/bin/tavo-import-digests.md5");
  install.env.values["TAVO_DIGESTS"] = "/srv/release.md5";
  EXPECT_EQ(DigestFilePath(install.platform), "/srv/release.md5");
}

}  // namespace
}  // namespace tavo::test
