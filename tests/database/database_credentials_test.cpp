/*
 * Checks how the lookups from the installation helper's Databases() read the credentials file
 * named by TAVO_CREDENTIALS. Database passwords are matched by name without regard to case,
 * numbered passwords exist only for 1, 2, 4 and 5, and each of those numbers gives the admin
 * password for SQL. The file is refused unless it is owned by the running user or root and closed
 * to group and others. It is read once per run. A refusal, a missing file and unknown lines are
 * logged without any password text. Credentials must be written before the first lookup, since
 * later rewrites are not seen.
 */
#include "database/database_credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/installation.h"

namespace tavo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The same value as SqlAdminPassword in kCredentials; GetSqlPasswordByNumber returns it for every
// known number.
constexpr const char* kAdminPassword = "sa_secret_1";

// Spaces around '=', a CRLF line end, '#' comments and blank lines are all accepted, as the
// lookups below show.
constexpr const char* kCredentials =
    "# passwords of the product databases\n"
    "SqlAdminPassword = sa_secret_1\n"
    "DatabasePasswords.dbsvrfi=0A1B2C3D\r\n"
    "DatabasePasswords.PASS-HAUS=1111AAAA\n"
    "DatabasePasswords.wtdal_h=2222BBBB\n"
    "\n"
    "NumberedJetPasswords.1=3333CCCC\n"
    "NumberedJetPasswords.2=4444DDDD\n"
    "NumberedJetPasswords.4=5555EEEE\n"
    "NumberedJetPasswords.5=6666FFFF\n";

class DatabaseCredentialsTest : public ::testing::Test {
 protected:
  std::string WriteCredentials(std::string_view content, mode_t mode) {
    // The file is written with the given mode, and the environment then points at it, so the first
    // lookup reads this file.
    const std::string path = install.WriteFile("etc/credentials.conf", content, mode);
    install.env.values["TAVO_CREDENTIALS"] = path;
    return path;
  }

  Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
};

TEST_F(DatabaseCredentialsTest, DatabasePasswordsAreFoundByNameIgnoringCase) {
  WriteCredentials(kCredentials, 0600);
  const struct {
    const char* name;
    const char* password;
  } cases[] = {
      {"dbsvrfi", "0A1B2C3D"},
      {"DBSVRFI", "0A1B2C3D"},
      {"DbSvrFi", "0A1B2C3D"},
      {"pass-haus", "1111AAAA"},
      {"WTDAL_H", "2222BBBB"},
      {"ipsvrsnk", ""},  // a name without an entry
      {"audal", ""},     // a known name the file does not give
      {"", ""},
      {"dbsvrfi.mdb", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helper.Databases().GetDatabasePassword(c.name), c.password) << c.name;
  }
}

TEST_F(DatabaseCredentialsTest, NumberedPasswordsExistForOneTwoFourAndFive) {
  WriteCredentials(kCredentials, 0600);
  const struct {
    int number;
    const char* jet;
    const char* sql;
  } cases[] = {
      {1, "3333CCCC", kAdminPassword},
      {2, "4444DDDD", kAdminPassword},
      {4, "5555EEEE", kAdminPassword},
      {5, "6666FFFF", kAdminPassword},
      {0, "", ""},
      {3, "", ""},
      {6, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helper.Databases().GetJetPasswordByNumber(c.number), c.jet) << c.number;
    EXPECT_EQ(helper.Databases().GetSqlPasswordByNumber(c.number), c.sql) << c.number;
  }
  EXPECT_EQ(helper.Databases().GetSqlAdminPassword(), kAdminPassword);
}

enum class Owner { kRunningUser, kAnotherUser, kRootWhileAnotherUserRuns };

// The file is used only when it is ours or root's and nobody else may write or read
// it; the log names the rule that refused it, never its content.
TEST_F(DatabaseCredentialsTest, FileIsUsedOnlyWhenOwnedByUsOrRootAndPrivate) {
  const std::string owner = " refused: its owner is neither the user running the program nor root";
  const std::string write = " refused: group or others may write it";
  // Each refusal follows "CInstallHelper::Credentials file <path>" in the single log line.
  const std::string read =
      " refused: group or others may read it (it must be readable by its owner only)";
  const struct {
    mode_t mode;
    Owner owner;
    std::string refusal;  // empty: used
  } cases[] = {
      {0600, Owner::kRunningUser, ""},
      {0400, Owner::kRunningUser, ""},
      {0620, Owner::kRunningUser, write},
      {0602, Owner::kRunningUser, write},
      {0660, Owner::kRunningUser, write},
      {0640, Owner::kRunningUser, read},
      {0604, Owner::kRunningUser, read},
      {0644, Owner::kRunningUser, read},
      {0600, Owner::kAnotherUser, owner},
      {0666, Owner::kAnotherUser, owner},
      {0600, Owner::kRootWhileAnotherUserRuns, ""},
      {0620, Owner::kRootWhileAnotherUserRuns, write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " " << static_cast<int>(c.owner));
    // Each case gets its own installation, so the log, the environment and the once-per-run read
    // start fresh.
    Installation other;
    const std::string path = other.WriteFile("credentials.conf", kCredentials, c.mode);
    other.env.values["TAVO_CREDENTIALS"] = path;
    if (c.owner == Owner::kAnotherUser) other.OwnByAnotherUser(path);
    // If the file cannot be given to root, the case is skipped.
    if (c.owner == Owner::kRootWhileAnotherUserRuns && !other.OwnByRootRunningAsAnotherUser(path)) {
      continue;  // only root can give a file to root
    }
    const bool used = c.refusal.empty();
    {
      // The reader lives only in this block, so the log is read after it is destroyed.
      CInstallHelper reader(other.platform, other.t.ui);
      EXPECT_EQ(reader.Databases().GetDatabasePassword("dbsvrfi"), used ? "0A1B2C3D" : "");
      EXPECT_EQ(reader.Databases().GetJetPasswordByNumber(1), used ? "3333CCCC" : "");
      EXPECT_EQ(reader.Databases().GetSqlPasswordByNumber(1), used ? kAdminPassword : "");
    }
    const std::string log = other.LogText();
    // A file that is used logs nothing; a refused one logs exactly one line.
    EXPECT_EQ(log, used ? "" : "CInstallHelper::Credentials file " + path + c.refusal + "\n");
    EXPECT_THAT(log, Not(HasSubstr(kAdminPassword)));
    EXPECT_THAT(log, Not(HasSubstr("0A1B2C3D")));
  }
}

TEST_F(DatabaseCredentialsTest, MissingFileGivesEmptyPasswordsAndOneLogLine) {
  install.env.values["TAVO_CREDENTIALS"] = install.t.dir.Sub("missing.conf");
  EXPECT_EQ(helper.Databases().GetDatabasePassword("dbsvrfi"), "");
  EXPECT_EQ(helper.Databases().GetSqlPasswordByNumber(2), "");
  EXPECT_EQ(helper.Databases().GetJetPasswordByNumber(2), "");
  const std::string log = install.LogText();
  // Three lookups still give a single "not found" line, since the file is read once.
  EXPECT_EQ(log, "CInstallHelper::Credentials file " + install.t.dir.Sub("missing.conf") +
                     " not found\n");
}

TEST_F(DatabaseCredentialsTest, UnknownLinesAreReportedByNumberWithoutTheirText) {
  WriteCredentials(
      "SqlAdminPassword=sa_secret_1\n"
      "9F8E7D6C\n"                             // a bare value, no setting name
      "DatabasePasswords.ipsvrsnk=ABCDEF01\n"  // not a product database
      "NumberedJetPasswords.3=ABCDEF02\n"      // there is no number 3
      "DatabasePasswords.audal=ABCDEF03\n",
      0600);
  EXPECT_EQ(helper.Databases().GetDatabasePassword("audal"), "ABCDEF03");
  EXPECT_EQ(helper.Databases().GetDatabasePassword("ipsvrsnk"), "");
  EXPECT_EQ(helper.Databases().GetJetPasswordByNumber(3), "");
  const std::string log = install.LogText();
  // Ignored lines are logged by number, and none of their values appear in the log.
  for (int line : {2, 3, 4}) {
    EXPECT_THAT(log, HasSubstr(" line " + std::to_string(line) + " ignored")) << line;
  }
  for (const char* secret : {"9F8E7D6C", "ABCDEF01", "ABCDEF02", "ABCDEF03", kAdminPassword}) {
    EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
  }
}

TEST_F(DatabaseCredentialsTest, FileIsReadOnceForTheRun) {
  const std::string path = WriteCredentials(kCredentials, 0600);
  EXPECT_EQ(helper.Databases().GetDatabasePassword("dbsvrfi"), "0A1B2C3D");
  // The rewrite is not seen, because the first lookup already read the file.
  install.WriteFile("etc/credentials.conf", "DatabasePasswords.dbsvrfi=FFFFFFFF\n", 0600);
  EXPECT_EQ(helper.Databases().GetDatabasePassword("dbsvrfi"), "0A1B2C3D");
  EXPECT_THAT(install.LogText(), IsEmpty());
}

TEST(CredentialsFilePathTest, DefaultsToTheSystemConfiguration) {
  Installation install;
  install.env.values["TAVO_CREDENTIALS"] = "";
  // An empty variable falls back to /etc/tavo/credentials.conf.
  EXPECT_EQ(CredentialsFilePath(install.platform), "/etc/tavo/credentials.conf");
  install.env.values["TAVO_CREDENTIALS"] = "/srv/tavo/credentials.conf";
  EXPECT_EQ(CredentialsFilePath(install.platform), "/srv/tavo/credentials.conf");
}

}  // namespace
}  // namespace tavo::test
