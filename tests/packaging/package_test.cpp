// The Debian packages that cpack makes of this build, unpacked into scratch roots as
// dpkg unpacks them, and the installed programs run from there: on a server root
// without the window package, and with the desktop's libraries hidden.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/database_credentials.h"
#include "platform/text.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace tavo {
namespace {

using test::ProgramResult;
using test::TempDir;

constexpr const char* kUnit = "tavo-replace-pending.service";

// The package of that name in the package directory; empty when cpack made none.
std::string PackageFile(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(TAVO_PACKAGE_DIR, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + "_", 0) == 0 && file.size() > 4 &&
        file.compare(file.size() - 4, 4, ".deb") == 0) {
      return entry.path().string();
    }
  }
  return {};
}

struct Entry {
  std::string mode;   // as ls shows it: "-rw-------", "drwxr-xr-x"
  std::string owner;  // "root/root"
};

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(main_.empty()) << "no tavo-datasetup package in " << TAVO_PACKAGE_DIR
                                << "; the packaging/build fixture makes it with cpack";
    ASSERT_FALSE(gui_.empty()) << "no tavo-datasetup-gui package in " << TAVO_PACKAGE_DIR;
  }

  ProgramResult Shell(const std::string& command) {
    return test::RunProgram("", "/bin/sh", {"-c", command}, dir_.Sub("stderr.txt"));
  }

  // Unpacks the packages into a fresh directory under the test's own, as dpkg -x does.
  std::string Unpack(const std::string& name, const std::vector<std::string>& packages) {
    const std::string root = dir_.Sub(name);
    for (const std::string& package : packages) {
      const ProgramResult result =
          Shell("dpkg -x " + QuoteArgument(package) + " " + QuoteArgument(root));
      EXPECT_EQ(result.status, 0) << result.err;
    }
    return root;
  }

  // The package's files as its archive lists them, by path ("/usr/bin/tavo-reg").
  std::map<std::string, Entry> Contents(const std::string& package) {
    const ProgramResult listing = Shell("dpkg-deb -c " + QuoteArgument(package));
    EXPECT_EQ(listing.status, 0) << listing.err;
    std::map<std::string, Entry> entries;
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      Entry entry;
      std::string size, date, time, path;
      fields >> entry.mode >> entry.owner >> size >> date >> time >> path;
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      entries[path.substr(1)] = entry;
    }
    return entries;
  }

  std::string Field(const std::string& package, const std::string& field) {
    const ProgramResult result =
        Shell("dpkg-deb -f " + QuoteArgument(package) + " " + QuoteArgument(field));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  TempDir dir_;
  const std::string main_ = PackageFile("tavo-datasetup");
  const std::string gui_ = PackageFile("tavo-datasetup-gui");
};

TEST_F(PackageTest, MainPackageInstallsEveryPartWithItsMode) {
  const std::map<std::string, Entry> entries = Contents(main_);
  const struct {
    const char* path;
    const char* mode;
  } expected[] = {
      {"/usr/bin/tavo-datasetup", "-rwxr-xr-x"},
      {"/usr/bin/tavo-reg", "-rwxr-xr-x"},
      {"/usr/bin/tavo-replace-pending", "-rwxr-xr-x"},
      {"/lib/systemd/system/tavo-replace-pending.service", "-rw-r--r--"},
      {"/usr/share/man/man1/tavo-datasetup.1.gz", "-rw-r--r--"},
      {"/usr/share/man/man1/tavo-reg.1.gz", "-rw-r--r--"},
      // Only an example, yet with the mode the real file must have.
      {"/etc/tavo/credentials.conf.example", "-rw-------"},
      {"/etc/tavo", "drwxr-xr-x"},
      {"/var/lib/tavo", "drwxr-xr-x"},
  };
  for (const auto& row : expected) {
    const auto found = entries.find(row.path);
    ASSERT_NE(found, entries.end()) << row.path;
    EXPECT_EQ(found->second.mode, row.mode) << row.path;
  }
  for (const auto& [path, entry] : entries) {
    EXPECT_EQ(entry.owner, "root/root") << path;
    EXPECT_EQ(path.find("tavo-gui"), std::string::npos) << path;
  }
}

TEST_F(PackageTest, GuiPackageHoldsOnlyTheWindowModule) {
  std::set<std::string> files;
  for (const auto& [path, entry] : Contents(gui_)) {
    if (entry.mode[0] != 'd') files.insert(path);
  }
  EXPECT_EQ(files, std::set<std::string>{"/usr/lib/tavo-datasetup/tavo-gui.so"});
}

TEST_F(PackageTest, PackagesCarryTheProgramsVersionAndDependOnEachOtherTheRightWay) {
  const std::string root = Unpack("root", {main_});
  const ProgramResult version = Shell(root + "/usr/bin/tavo-datasetup --version");
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ("tavo-datasetup " + Field(main_, "Version"), version.out);
  EXPECT_EQ(Field(gui_, "Version"), Field(main_, "Version"));

  const std::string mainDepends = Field(main_, "Depends");
  EXPECT_NE(mainDepends.find("libmspack0"), std::string::npos) << mainDepends;
  EXPECT_NE(mainDepends.find("libodbc2"), std::string::npos) << mainDepends;
  for (const char* desktop : {"gtk", "wx", "libx11"}) {
    EXPECT_EQ(mainDepends.find(desktop), std::string::npos) << mainDepends;
  }
  EXPECT_EQ(Field(main_, "Recommends"), "tavo-datasetup-gui\n");

  const std::string guiDepends = Field(gui_, "Depends");
  EXPECT_NE(guiDepends.find("tavo-datasetup (= " + version.out.substr(15, version.out.size() - 16) +
                            ")"),
            std::string::npos)
      << guiDepends;
  EXPECT_NE(guiDepends.find("libwxgtk3.2"), std::string::npos) << guiDepends;
}

TEST_F(PackageTest, InstalledProgramsRunFromTheScratchRoot) {
  const std::string bin = Unpack("root", {main_}) + "/usr/bin/";
  const struct {
    const char* command;
    const char* says;
  } runs[] = {
      {"tavo-datasetup --version", "tavo-datasetup "},
      {"tavo-datasetup --help", "usage: tavo-datasetup [/S]"},
      {"tavo-reg --help", "tavo-reg query KEY"},
      {"tavo-replace-pending --help", "Usage: tavo-replace-pending"},
  };
  for (const auto& run : runs) {
    const ProgramResult result = Shell(bin + run.command);
    EXPECT_EQ(result.status, 0) << run.command << ": " << result.err;
    EXPECT_NE(result.out.find(run.says), std::string::npos) << run.command << ": " << result.out;
  }
}

TEST_F(PackageTest, ManPagesRenderWithoutWarnings) {
  const std::string root = Unpack("root", {main_});
  for (const char* page : {"tavo-datasetup", "tavo-reg"}) {
    const ProgramResult result =
        // Wide enough that the name line is neither wrapped nor justified.
        Shell("LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l " + root + "/usr/share/man/man1/" +
              page + ".1.gz");
    EXPECT_EQ(result.status, 0) << page;
    EXPECT_EQ(result.err, "") << page;
    EXPECT_NE(result.out.find("NAME\n       " + std::string(page) + " - "), std::string::npos)
        << result.out;
  }
}

TEST_F(PackageTest, ExampleCredentialsFileIsAcceptedAndHoldsNoPassword) {
  const std::string example = Unpack("root", {main_}) + "/etc/tavo/credentials.conf.example";
  test::TestPlatform t;
  test::ScopedEnv env;
  env.Set("TAVO_CREDENTIALS", example);
  std::vector<std::string> notes;
  const DatabaseCredentials unchanged = LoadDatabaseCredentials(t.platform, &notes);
  EXPECT_EQ(notes, std::vector<std::string>{});
  EXPECT_EQ(unchanged.sqlAdminPassword, "");
  EXPECT_TRUE(unchanged.databasePasswords.empty());
  EXPECT_TRUE(unchanged.numberedJetPasswords.empty());

  // Filled in the way its comments say, a copy made with cp -p is used as it is.
  const std::string copy = dir_.Sub("credentials.conf");
  const ProgramResult filled =
      Shell("cp -p " + example + " " + copy + " && sed -i 's/^#SqlAdminPassword=$/" +
            "SqlAdminPassword=abc_123_xyz/; s/^#NumberedJetPasswords.1=$/" +
            "NumberedJetPasswords.1=0A1B2C3D/' " + copy);
  ASSERT_EQ(filled.status, 0) << filled.err;
  env.Set("TAVO_CREDENTIALS", copy);
  const DatabaseCredentials used = LoadDatabaseCredentials(t.platform, &notes);
  EXPECT_EQ(notes, std::vector<std::string>{});
  EXPECT_EQ(used.sqlAdminPassword, "abc_123_xyz");
  EXPECT_EQ(used.numberedJetPasswords, (std::map<int, std::string>{{1, "0A1B2C3D"}}));
}

// The maintainer scripts run with the system's own deb-systemd-helper, in a mount
// namespace of their own where systemd's configuration directories are empty
// scratch file systems: what they enable, mask and purge is seen there and nowhere else.
TEST_F(PackageTest, MaintainerScriptsEnableTheUnitAndForgetItOnPurge) {
  const std::string root = Unpack("root", {main_});
  const std::string control = dir_.Sub("control");
  ASSERT_EQ(Shell("dpkg-deb -e " + QuoteArgument(main_) + " " + control).status, 0);
  const std::string wants = "/etc/systemd/system/sysinit.target.wants/" + std::string(kUnit);
  const std::string masked = "/etc/systemd/system/" + std::string(kUnit);
  const std::string script =
      "set -e\n"
      "root=$1 control=$2\n"
      "for d in /etc/systemd/system /var/lib/systemd /lib/systemd/system /run/systemd; do\n"
      "  mkdir -p $d && mount -t tmpfs scratch $d\n"
      "done\n"
      "unit() { cp \"$root/lib/systemd/system/" + std::string(kUnit) + "\" /lib/systemd/system/; }\n"
      "nounit() { rm /lib/systemd/system/" + std::string(kUnit) + "; }\n"
      "state() { echo \"$1: wants=$(readlink " + wants + " || echo -) mask=$(readlink " +
      masked + " || echo -)\"; }\n"
      // As dpkg runs them: it names the package to the scripts, puts the unit in
      // place before postinst and removes it before postrm.
      "export DPKG_MAINTSCRIPT_PACKAGE=tavo-datasetup\n"
      "postinst() { DPKG_MAINTSCRIPT_NAME=postinst \"$control/postinst\" \"$@\"; }\n"
      "postrm() { DPKG_MAINTSCRIPT_NAME=postrm \"$control/postrm\" \"$@\"; }\n"
      "unit; postinst configure; state install\n"
      "nounit; postrm remove; state remove\n"
      "unit; postinst configure; state reinstall\n"
      // systemctl disable removes the link; an upgrade keeps that choice.
      "rm " + wants + "; postinst configure 3.51; state disabled-upgrade\n"
      "nounit; postrm remove; postrm purge; state purge\n";
  const ProgramResult result =
      test::RunProgram("", "/usr/bin/unshare", {"--mount", "sh", "-c", script, "sh", root, control},
                       dir_.Sub("stderr.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "install: wants=/lib/systemd/system/" + std::string(kUnit) + " mask=-\n"
            "remove: wants=/lib/systemd/system/" + std::string(kUnit) + " mask=/dev/null\n"
            "reinstall: wants=/lib/systemd/system/" + std::string(kUnit) + " mask=-\n"
            "disabled-upgrade: wants=- mask=-\n"
            "purge: wants=- mask=-\n");
  // Nothing of it reached the machine's own configuration.
  struct stat info;
  EXPECT_NE(lstat(wants.c_str(), &info), 0);
}

}  // namespace
}  // namespace tavo
