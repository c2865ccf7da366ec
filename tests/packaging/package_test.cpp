// The Debian packages that cpack makes of this build, unpacked into scratch roots as
// dpkg unpacks them, and the installed programs run from there: on a server root
// without the window package, and with the desktop's libraries hidden.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/message_catalogue.h"
#include "database/database_credentials.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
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

// The libraries `file` needs, by name ("libgtk-3.so.0"), with the file the dynamic
// linker finds for each.
std::map<std::string, std::string> SharedLibraries(const std::string& file,
                                                   const std::string& errFile) {
  const ProgramResult ldd = test::RunProgram("", "/usr/bin/ldd", {file}, errFile);
  EXPECT_EQ(ldd.status, 0) << ldd.err;
  std::map<std::string, std::string> libraries;
  static const std::regex line(R"(^\s*(\S+) => (/\S+) \(0x[0-9a-f]+\)$)");
  std::istringstream lines(ldd.out);
  std::string text;
  std::smatch match;
  while (std::getline(lines, text)) {
    if (std::regex_match(text, match, line)) libraries[match[1]] = match[2];
  }
  return libraries;
}

// Libraries of a desktop: the toolkits, the display protocols and what draws for them.
bool IsDesktopLibrary(const std::string& name) {
  static const std::regex desktop(
      "lib(wx_|gtk|gdk|X|xcb|wayland|xkbcommon|epoxy|cairo|pango|pixman|harfbuzz|fontconfig|"
      "freetype|atk|atspi|notify|SM|ICE|glib|gobject|gio|gmodule).*");
  return std::regex_match(name, desktop);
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
      if (path.size() < 2) continue;  // the archive's root, "./"
      entries[path.substr(1)] = entry;
    }
    return entries;
  }

  // A control field's value, without the line end.
  std::string Field(const std::string& package, const std::string& field) {
    const ProgramResult result =
        Shell("dpkg-deb -f " + QuoteArgument(package) + " " + QuoteArgument(field));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string value = result.out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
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
      {"/usr/share/man/man8/tavo-replace-pending.8.gz", "-rw-r--r--"},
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

// Besides what every Debian package carries about itself.
TEST_F(PackageTest, GuiPackageHoldsOnlyTheWindowModule) {
  std::set<std::string> files;
  for (const auto& [path, entry] : Contents(gui_)) {
    if (entry.mode[0] != 'd') files.insert(path);
  }
  EXPECT_EQ(files, (std::set<std::string>{
                       "/usr/lib/tavo-datasetup/tavo-gui.so",
                       "/usr/share/doc/tavo-datasetup-gui/changelog.gz",
                       "/usr/share/doc/tavo-datasetup-gui/copyright",
                       "/usr/share/lintian/overrides/tavo-datasetup-gui",
                   }));
}

TEST_F(PackageTest, PackagesCarryTheProgramsVersionAndDependOnEachOtherTheRightWay) {
  const std::string root = Unpack("root", {main_});
  const ProgramResult version = Shell(root + "/usr/bin/tavo-datasetup --version");
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "tavo-datasetup " + Field(main_, "Version") + "\n");
  EXPECT_EQ(Field(gui_, "Version"), Field(main_, "Version"));

  const std::string mainDepends = Field(main_, "Depends");
  EXPECT_NE(mainDepends.find("libmspack0"), std::string::npos) << mainDepends;
  EXPECT_NE(mainDepends.find("libodbc2"), std::string::npos) << mainDepends;
  // The fast inflater of MSZIP cabinets.
  EXPECT_NE(mainDepends.find("libisal2"), std::string::npos) << mainDepends;
  for (const char* desktop : {"gtk", "wx", "libx11"}) {
    EXPECT_EQ(mainDepends.find(desktop), std::string::npos) << mainDepends;
  }
  EXPECT_EQ(Field(main_, "Recommends"), "tavo-datasetup-gui");

  const std::string guiDepends = Field(gui_, "Depends");
  // Exactly this version: the module is built against the program's own interface.
  EXPECT_NE(guiDepends.find("tavo-datasetup (= " + Field(main_, "Version") + ")"),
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

// Where the packages put the module is where the installed program looks for it: with
// the window package the module loads and gets as far as the missing display.
TEST_F(PackageTest, InstalledProgramFindsTheWindowModuleOnlyWithTheGuiPackage) {
  const std::string server = Unpack("server", {main_});
  const std::string desktop = Unpack("desktop", {main_, gui_});
  const struct {
    std::string root;
    std::string says;
  } starts[] = {
      {server, "the GUI module tavo-gui.so was not found (looked in " + server + "/usr/bin, " +
                   server + "/usr/lib/tavo-datasetup)"},
      {desktop, "the desktop cannot be used: Unable to initialize GTK+"},
  };
  ASSERT_NE(OpenSqliteRegistry(dir_.Sub("registry.db"), nullptr, StoreOpening::kCreate), nullptr);
  for (const auto& start : starts) {
    const ProgramResult result = test::RunProgram(
        "TAVO_REGISTRY=" + dir_.Sub("registry.db") + " TAVO_UI=gui DISPLAY=:4095 WAYLAND_DISPLAY=",
        start.root + "/usr/bin/tavo-datasetup", {dir_.path()}, dir_.Sub("stderr.txt"));
    EXPECT_EQ(result.status, 1) << start.root;
    EXPECT_NE(result.err.find("tavo-datasetup: no window can be shown: " + start.says),
              std::string::npos)
        << result.err;
  }
}

TEST_F(PackageTest, ManPagesRenderWithoutWarnings) {
  const std::string root = Unpack("root", {main_});
  const struct {
    const char* name;
    const char* file;
  } pages[] = {
      {"tavo-datasetup", "/usr/share/man/man1/tavo-datasetup.1.gz"},
      {"tavo-reg", "/usr/share/man/man1/tavo-reg.1.gz"},
      {"tavo-replace-pending", "/usr/share/man/man8/tavo-replace-pending.8.gz"},
  };
  for (const auto& page : pages) {
    const ProgramResult result =
        // Wide enough that the name line is neither wrapped nor justified.
        Shell("LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l " + root + page.file);
    EXPECT_EQ(result.status, 0) << page.file;
    EXPECT_EQ(result.err, "") << page.file;
    EXPECT_NE(result.out.find("NAME\n       " + std::string(page.name) + " - "), std::string::npos)
        << result.out;
  }
}

// As an archive checks a package: no error, and every warning fixed or overridden
// with its reason in the package's own override file.
TEST_F(PackageTest, LintianFindsNothingToObjectTo) {
  const ProgramResult result =
      Shell("lintian --fail-on error,warning " + QuoteArgument(main_) + " " + QuoteArgument(gui_));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
}

// The maintainer is a setting of the build, and the packages carry it everywhere.
TEST_F(PackageTest, PackagesNameTheMaintainerOfTheBuild) {
  const std::string maintainer = TAVO_MAINTAINER;
  EXPECT_EQ(Field(main_, "Maintainer"), maintainer);
  EXPECT_EQ(Field(gui_, "Maintainer"), maintainer);
  const std::string root = Unpack("root", {main_, gui_});
  for (const char* package : {"tavo-datasetup", "tavo-datasetup-gui"}) {
    const std::string doc = root + "/usr/share/doc/" + package;
    const ProgramResult changelog = Shell("zcat " + QuoteArgument(doc + "/changelog.gz"));
    EXPECT_EQ(changelog.out.rfind("tavo-datasetup (" + Field(main_, "Version") + ") ", 0), 0U)
        << changelog.out;
    EXPECT_NE(changelog.out.find("\n -- " + maintainer + "  "), std::string::npos) << changelog.out;
    EXPECT_NE(TempDir::Read(doc + "/copyright").find("Upstream-Contact: " + maintainer + "\n"),
              std::string::npos);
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

// systemd reads the installed unit without a complaint, and its command is the
// installed program.
TEST_F(PackageTest, UnitVerifiesAgainstTheInstalledFiles) {
  const std::string root = Unpack("root", {main_});
  const ProgramResult result = Shell("systemd-analyze --root=" + QuoteArgument(root) +
                                     " verify /lib/systemd/system/" + kUnit);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(TempDir::Read(root + "/lib/systemd/system/" + kUnit)
                .find("\nExecStart=/usr/bin/tavo-replace-pending\n"),
            std::string::npos);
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
      "unit() { cp \"$root/lib/systemd/system/" +
      std::string(kUnit) +
      "\" /lib/systemd/system/; }\n"
      "nounit() { rm /lib/systemd/system/" +
      std::string(kUnit) +
      "; }\n"
      "state() { echo \"$1: wants=$(readlink " +
      wants + " || echo -) mask=$(readlink " + masked +
      " || echo -)\"; }\n"
      // As dpkg runs them: it names the package to the scripts, puts the unit in
      // place before postinst and removes it before postrm.
      "export DPKG_MAINTSCRIPT_PACKAGE=tavo-datasetup\n"
      "postinst() { DPKG_MAINTSCRIPT_NAME=postinst \"$control/postinst\" \"$@\"; }\n"
      "postrm() { DPKG_MAINTSCRIPT_NAME=postrm \"$control/postrm\" \"$@\"; }\n"
      "unit; postinst configure; state install\n"
      "nounit; postrm remove; state remove\n"
      "unit; postinst configure; state reinstall\n"
      // systemctl disable removes the link; an upgrade keeps that choice.
      "rm " +
      wants +
      "; postinst configure 3.51; state disabled-upgrade\n"
      "nounit; postrm remove; postrm purge; state purge\n";
  const ProgramResult result =
      test::RunProgram("", "/usr/bin/unshare", {"--mount", "sh", "-c", script, "sh", root, control},
                       dir_.Sub("stderr.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "install: wants=/lib/systemd/system/" + std::string(kUnit) +
                            " mask=-\n"
                            "remove: wants=/lib/systemd/system/" +
                            std::string(kUnit) +
                            " mask=/dev/null\n"
                            "reinstall: wants=/lib/systemd/system/" +
                            std::string(kUnit) +
                            " mask=-\n"
                            "disabled-upgrade: wants=- mask=-\n"
                            "purge: wants=- mask=-\n");
  // Nothing of it reached the machine's own configuration.
  struct stat info;
  EXPECT_NE(lstat(wants.c_str(), &info), 0);
}

// dpkg itself installs the packages on this very system and purges them again, in a
// mount namespace where /usr, /etc and /var are overlays whose changes are
// thrown away: dependencies are checked against what Debian really has installed
// here, and the maintainer scripts run as they run on a server.
TEST_F(PackageTest, DpkgInstallsAndPurgesThePackages) {
  const std::string script =
      "set -e\n"
      "main=$1 gui=$2 scratch=$3\n"
      "mount -t tmpfs scratch \"$scratch\"\n"
      "for d in usr etc var; do\n"
      "  mkdir -p \"$scratch/$d/upper\" \"$scratch/$d/work\"\n"
      "  mount -t overlay overlay -o \"lowerdir=/$d,upperdir=$scratch/$d/upper,"
      "workdir=$scratch/$d/work\" \"/$d\"\n"
      "done\n"
      "if [ -d /run/systemd ]; then mount -t tmpfs scratch /run/systemd; fi\n"
      "state() {\n"
      "  echo \"$1: $(dpkg-query -W -f='${db:Status-Abbrev}' tavo-datasetup 2>/dev/null)"
      "/$(dpkg-query -W -f='${db:Status-Abbrev}' tavo-datasetup-gui 2>/dev/null)\"\n"
      "  echo \"  $(tavo-datasetup --version 2>/dev/null || echo no program)\"\n"
      "  echo \"  unit: $(readlink /etc/systemd/system/sysinit.target.wants/" +
      std::string(kUnit) +
      " || echo -)\"\n"
      "  echo \"  example: $(stat -c '%a %U' /etc/tavo/credentials.conf.example 2>/dev/null || "
      "echo -)\"\n"
      "  echo \"  module: $(stat -c '%a %U' /usr/lib/tavo-datasetup/tavo-gui.so 2>/dev/null || "
      "echo -)\"\n"
      "}\n"
      "if dpkg -i --no-triggers \"$gui\" >/dev/null 2>&1; then echo 'window package alone: "
      "installed';"
      " else echo 'window package alone: refused'; fi\n"
      "dpkg -i --no-triggers \"$main\" >/dev/null 2>&1; state main\n"
      "dpkg -i --no-triggers \"$gui\" >/dev/null 2>&1; state both\n"
      "dpkg -P --no-triggers tavo-datasetup-gui tavo-datasetup >/dev/null 2>&1; state purged\n";
  const std::string scratch = dir_.Sub("overlays");
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  const ProgramResult result = test::RunProgram(
      "", "/usr/bin/unshare", {"--mount", "sh", "-c", script, "sh", main_, gui_, scratch},
      dir_.Sub("stderr.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  // The window package refused at first stays unpacked, as dpkg leaves it.
  const std::string installed = "  tavo-datasetup " + Field(main_, "Version") +
                                "\n  unit: /lib/systemd/system/" + kUnit +
                                "\n  example: 600 root\n  module: 644 root\n";
  EXPECT_EQ(result.out, "window package alone: refused\nmain: ii /iU \n" + installed +
                            "both: ii /ii \n" + installed +
                            "purged: /\n  no program\n  unit: -\n  example: -\n  module: -\n")
      << result.err;
}

// A server without a desktop: only the main package installed, and every desktop
// library the window module would need covered by an empty file in a mount
// namespace of the run's own. The same namespace refuses the window to a program
// that has its module, which shows that the libraries really are out of reach.
class ServerWithoutDesktopTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    if (HasFatalFailure()) return;
    const auto programNeeds =
        SharedLibraries(server_ + "/usr/bin/tavo-datasetup", dir_.Sub("ldd.txt"));
    ASSERT_TRUE(programNeeds.count("libmspack.so.0"));
    std::string names;
    for (const auto& [name, path] : SharedLibraries(module_, dir_.Sub("ldd.txt"))) {
      if (!IsDesktopLibrary(name)) continue;
      EXPECT_FALSE(programNeeds.count(name)) << "the program itself needs " << name;
      hidden_.push_back(std::filesystem::canonical(path).string());
      names += name + " ";
    }
    for (const char* toolkit : {"libgtk-3.so", "libwx_gtk3u_core", "libX11.so"}) {
      ASSERT_NE(names.find(toolkit), std::string::npos) << names;
    }

    // The demo installation, set up with the installed tavo-reg, and the demo medium.
    ASSERT_EQ(Shell(QuoteArgument(std::string(TAVO_SOURCE_DIR) + "/scripts/demo-installation.sh") +
                    " " + installation_ + " " + server_ + "/usr/bin >/dev/null")
                  .status,
              0);
    ASSERT_EQ(
        Shell(std::string(TAVO_BIN_DIR) + "/tavo-demo-medium " + medium_ + " >/dev/null").status,
        0);
  }

  // Runs the shell commands `body` where the desktop libraries are hidden, with the
  // demo installation's settings; $desktop and $server are the two roots, $medium
  // the medium's first disc.
  ProgramResult RunHidden(const std::string& body) {
    const std::string script =
        "empty=$1 desktop=$2 server=$3 medium=$4\n"
        "shift 4\n"
        "for lib in \"$@\"; do mount --bind \"$empty\" \"$lib\" || exit 100; done\n" +
        body;
    std::vector<std::string> args = {"--mount", "sh",     "-c",    script,          "sh",
                                     empty_,    desktop_, server_, medium_ + "/CD1"};
    args.insert(args.end(), hidden_.begin(), hidden_.end());
    return test::RunProgram(
        "TAVO_REGISTRY=" + QuoteArgument(installation_ + "/registry.db") +
            " TAVO_CREDENTIALS=" + QuoteArgument(installation_ + "/credentials.conf") +
            " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= LC_ALL=C",
        "/usr/bin/unshare", args, dir_.Sub("stderr.txt"));
  }

  const std::string server_ = Unpack("server", {main_});
  const std::string desktop_ = Unpack("desktop", {main_, gui_});
  const std::string module_ = desktop_ + "/usr/lib/tavo-datasetup/tavo-gui.so";
  const std::string installation_ = dir_.Sub("installation");
  const std::string medium_ = dir_.Sub("medium");
  const std::string empty_ = dir_.Write("empty", "");
  std::vector<std::string> hidden_;
};

TEST_F(ServerWithoutDesktopTest, SilentRunWorksWhereTheWindowCannotLoad) {
  const ProgramResult run = RunHidden(
      "TAVO_UI=gui DISPLAY=:0 \"$desktop/usr/bin/tavo-datasetup\" \"$medium\" </dev/null\n"
      "echo \"window: $?\"\n"
      "\"$server/usr/bin/tavo-datasetup\" /S /D \"$medium\" </dev/null\n"
      "echo \"silent: $?\"\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "window: 1\nsilent: 0\n") << run.err;
  EXPECT_NE(
      run.err.find("tavo-datasetup: no window can be shown: cannot load the GUI module " + module_),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("file too short"), std::string::npos) << run.err;

  EXPECT_EQ(TempDir::Read(medium_ + "/CD1/_dropserrortext.txt"), "ok: reboot=false");
  EXPECT_EQ(TempDir::Read(installation_ + "/product/data/kds/parts-catalogue.txt")
                .rfind("Parts catalogue", 0),
            0u);
}

TEST_F(ServerWithoutDesktopTest, ConsoleRunWorksOnATerminal) {
  test::PseudoTerminal pty(100);
  const char* name = ttyname(pty.ProgramFd());
  ASSERT_NE(name, nullptr);
  const std::string terminal = name;
  ProgramResult run;
  std::thread program([&] {
    run = RunHidden("\"$server/usr/bin/tavo-datasetup\" \"$medium\" <" + QuoteArgument(terminal) +
                    " >" + QuoteArgument(terminal) + "\necho \"console: $?\"\n");
  });
  // However the dialogue goes, the program reads the end of its input and ends.
  struct Finish {
    test::PseudoTerminal& pty;
    std::thread& program;
    ~Finish() {
      pty.HangUp();
      if (program.joinable()) program.join();
    }
  } finish{pty, program};

  ASSERT_TRUE(pty.WaitFor(LookupAppString(113, 1033, "TavoWin") +
                          "\n[O]K / [C]ancel / [I]nfo about setup... > "))
      << pty.Transcript();
  pty.Type("o\n");
  ASSERT_TRUE(pty.WaitFor(LookupAppString(103, 1033, "TavoWin"))) << pty.Transcript();
  ASSERT_TRUE(pty.WaitFor("(Enter: Exit) > ")) << pty.Transcript();
  pty.Type("\n");
  program.join();
  EXPECT_EQ(run.out, "console: 0\n") << run.err;
  EXPECT_EQ(TempDir::Read(installation_ + "/product/data/kds/parts-catalogue.txt")
                .rfind("Parts catalogue", 0),
            0u);
}

}  // namespace
}  // namespace tavo
