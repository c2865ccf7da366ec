/*
 * Runs the stage commands of a control file through CControlXml::ExecControlXPath against a
 * simulated installation and checks their effects on files, registry values, the product's
 * config.xml, the log, the dialog window and message boxes. The fixture seeds a configuration
 * value and a system directory, creates the medium directory and makes it the source directory.
 * Open writes control.xml, has the helper find it and then constructs CControlXml, so each test's
 * file is in place before the object exists. ExecControlXPath returns the number of elements it
 * ran. Commands that end in an error are not counted, a stop through endOnError gives 0, and a
 * failed stage gives -1 with a warning box.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "common/user_interface.h"
#include "control/control_xml.h"
#include "engine/install_helper.h"
#include "support/cabinet_bytes.h"
#include "support/cabinet_packing.h"
#include "support/installation.h"

namespace tavo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSetupKey = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
// Control files address values as "HKNV\TavoWin\Test\<name>". The tests read the last segment back
// as a value name under this key.
constexpr const char* kTestKey = "SOFTWARE\\Norvent AG\\TavoWin\\Test";
constexpr const char* kInfomittelKey = "SOFTWARE\\Norvent AG\\TavoWin\\Infomittel";

// An installation with configuration A-1-35-7-3, a medium directory holding the
// control file and cabinets, and the dialog shown.
class ControlCommandsTest : public ::testing::Test {
 protected:
  ControlCommandsTest() {
    const std::string configuration = "A-1-35-7-3";
    std::vector<uint8_t> bytes(configuration.begin(), configuration.end());
    // The configuration is stored as binary text ending in a zero byte: "A-1-35-7-3" is 10 bytes,
    // 11 with the terminator.
    bytes.push_back(0);
    install.t.registry->CreateKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
        ->SetValue("Configuration", RegType::kBinary, bytes);
    // The ODBC tests expect the driver path to be built from this directory, as
    // /opt/sys/odbcjt32.dll.
    install.env.values["TAVO_SYSTEM_DIR"] = "/opt/sys";
    medium = install.t.dir.Sub("medium");
    install.t.fs.CreateDirectories(medium);
    helper.Run().SetSourceDir(medium);
    // Making the medium the source directory is what the cabSource expressions resolve to. The
    // attached window records every tag the dialog shows.
    helper.Dialog().SetWindow(&install.t.window);
  }

  std::string Product() const { return install.productDir(); }

  CControlXml& Open(const std::string& xml) {
    install.t.dir.Write("medium/control.xml", xml);
    // The lookup must come before construction so the new CControlXml sees this file; NothingToRun
    // shows that an object built with an empty control file path runs nothing.
    helper.Control().FindControlFile(medium, true);
    control = std::make_unique<CControlXml>(helper);
    return *control;
  }

  // Packs `files` (relative name, content) into medium/<name> with gcab.
  std::string MakeCabinet(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    // Each cabinet gets its own staging directory under cabsrc, so files packed for different
    // cabinets never mix.
    EXPECT_TRUE(test::PackCabinet(install.t.dir.Sub("cabsrc/" + name), medium + "/" + name, files))
        << name;
    return medium + "/" + name;
  }

  std::optional<std::string> RegString(const std::string& key, const std::string& name) {
    auto opened = install.t.registry->OpenKey(key, reg_access::kRead, RegView::k32);
    RegValue value;
    // Giving nullopt for a missing key or value lets tests tell "never written" apart from an
    // empty string.
    if (!opened || opened->QueryValue(name, value) != kRegOk) return std::nullopt;
    return RegDataToString(value.data);
  }

  std::vector<std::string> LogLines() const { return test::Installation::Lines(install.LogText()); }

  // Returns the cab names from the product's config.xml in document order. This is how the tests
  // see what DELCONFIGITEM removed and UNZIP recorded.
  std::vector<std::string> ConfigEntries() const {
    pugi::xml_document document;
    document.load_string(test::TempDir::Read(Product() + "config.xml").c_str());
    std::vector<std::string> names;
    for (const pugi::xpath_node& cab : document.select_nodes("//cab")) {
      names.push_back(cab.node().attribute("name").value());
    }
    return names;
  }

  test::Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
  std::string medium;
  std::unique_ptr<CControlXml> control;
};

// This is both the order of the calls below and the order the shell lines must appear in
// shell.txt.
const char* const kStages[] = {"preinstall", "preextract", "postextract", "postinstall"};

// Every command once, each working on names of its stage.
std::string StageWithEveryCommand(const std::string& s) {
  // Builds one of each of the six commands, with names that include the stage so the results of
  // different stages never collide.
  return "<" + s +
         ">\n"
         "  <SHELL jsCommandExpr=\"'echo " +
         s +
         " >> ' + tavoRoot + 'shell.txt'\"/>\n"
         "  <DELCONFIGITEM jsDeleteExpr=\"'" +
         s +
         "_'\" deleteMode=\"begin\"/>\n"
         "  <EXECDELFILESLIST jsRootExpr=\"tavoRoot + 'tmp'\" jsMatchExpr=\"'*." +
         s +
         "'\" recursion=\"on\"/>\n"
         "  <UNZIP jsCabFileExpr=\"cabSource + '/" +
         s +
         ".cab'\" endOnError=\"1\"/>\n"
         "  <REGISTRY hkey=\"HKNV\\TavoWin\\Test\\" +
         s +
         "\" jsValueExpr=\"stageValue()\">"
         "<![CDATA[function stageValue(){ return 'done ' + '" +
         s +
         "'; }]]></REGISTRY>\n"
         "  <ODBC name=\"" +
         s +
         "\" jsDbqExpr=\"tavoRoot + 'data/parts.mdb'\"/>\n"
         "</" +
         s + ">\n";
}

TEST_F(ControlCommandsTest, EveryCommandInEveryStage) {
  std::string xml = "<root>\n";
  for (const char* s : kStages) xml += StageWithEveryCommand(s);
  Open(xml + "</root>");
  // "preinstall_" with deleteMode begin must remove PREINSTALL_OLD.CAB despite the different case,
  // and "postinstall_" removes postinstall_old.cab. OTHER.CAB matches no stage and stays.
  install.t.dir.Write("product/config.xml",
                      "<root><cabfiles><cab name=\"PREINSTALL_OLD.CAB\" version=\"1\"/>"
                      "<cab name=\"postinstall_old.cab\" version=\"1\"/>"
                      "<cab name=\"OTHER.CAB\" version=\"1\"/></cabfiles></root>");
  install.t.dir.Write("product/data/parts.mdb", "jet");
  install.t.dir.Write("product/tmp/keep.txt", "x");
  for (const char* s : kStages) {
    // These files are removed by the recursive "*.<stage>" deletion; keep.txt matches no pattern
    // and must survive.
    install.t.dir.Write(std::string("product/tmp/sub/a.") + s, "x");
    MakeCabinet(std::string(s) + ".cab", {{std::string(s) + "/" + s + ".txt", s}});
  }

  for (const char* s : kStages) {
    SCOPED_TRACE(s);
    // All six commands of the stage ran without errors and without asking to abort.
    EXPECT_EQ(control->ExecControlXPath(std::string("/root/") + s + "//"), 6);
    EXPECT_FALSE(helper.Dialog().AbortRequested());
  }

  EXPECT_EQ(test::TempDir::Read(Product() + "shell.txt"),
            "preinstall\npreextract\npostextract\npostinstall\n");
  // The survivor of the deletions comes first, then each extracted cabinet is appended in upper
  // case in stage order.
  EXPECT_EQ(ConfigEntries(),
            (std::vector<std::string>{"OTHER.CAB", "PREINSTALL.CAB", "PREEXTRACT.CAB",
                                      "POSTEXTRACT.CAB", "POSTINSTALL.CAB"}));
  EXPECT_TRUE(install.t.fs.FileExists(Product() + "tmp/keep.txt"));
  const std::vector<std::string> lines = LogLines();
  for (const char* s : kStages) {
    const std::string stage = s;
    EXPECT_FALSE(install.t.fs.FileExists(Product() + "tmp/sub/a." + stage));
    EXPECT_EQ(test::TempDir::Read(Product() + stage + "/" + stage + ".txt"), stage);
    EXPECT_EQ(RegString(std::string(kTestKey), stage), "done " + stage);
    // ODBC stores the full DBQ path, the driver under the system directory, the database's
    // directory as DefaultDir and its file name as Description.
    EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\" + stage, "DBQ"), Product() + "data/parts.mdb");
    EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\" + stage, "Driver"), "/opt/sys/odbcjt32.dll");
    EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\" + stage, "DefaultDir"), Product() + "data");
    EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\" + stage, "Description"), "parts.mdb");
    EXPECT_THAT(lines, Contains("Shell:echo " + stage + " >> " + Product() + "shell.txt"));
    EXPECT_THAT(lines, Contains("UNZIP: extract [" + medium + "/" + stage + ".cab] OK"));
    EXPECT_THAT(lines, Contains("Registry:HKNV\\TavoWin\\Test\\" + stage + ";done " + stage +
                                ";REG_SZ ( errCount=0 )"));
    EXPECT_THAT(lines, Contains("ODBC:" + stage + " (done)"));
  }
  // The dialog shows each command's tag and is cleared after each stage.
  const std::vector<std::optional<std::string>> oneStage = {
      "SHELL", "DELCONFIGITEM", "EXECDELFILESLIST", "UNZIP", "REGISTRY", "ODBC", std::nullopt};
  std::vector<std::optional<std::string>> shown;
  for (int i = 0; i < 4; ++i) shown.insert(shown.end(), oneStage.begin(), oneStage.end());
  EXPECT_EQ(install.t.window.executed, shown);
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

TEST_F(ControlCommandsTest, NestedElementsRunInDocumentOrder) {
  const std::string append = " jsCommandExpr=\"'echo %N >> ' + tavoRoot + 'order.txt'\"";
  auto shell = [&](const std::string& tag, const std::string& n) {
    std::string attribute = append;
    // Puts the number into the echo command, so order.txt records which element ran.
    attribute.replace(attribute.find("%N"), 2, n);
    return "<" + tag + attribute + "/>";
  };
  Open("<root><postinstall>\n  <group>" + shell("SHELL", "1") + "<inner>" + shell("Shell", "2") +
       "</inner></group>\n  " + shell("SHELL", "3") + shell("SHELLX", "x") +
       "</postinstall></root>");

  // Six elements are counted: group, SHELL, inner, Shell, SHELL and SHELLX. Containers and an
  // unknown tag count too, though only the three shell tags, in any letter case, run a command.
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 6);

  // The commands ran in document order, with the one inside <inner> between its outer neighbours.
  EXPECT_EQ(test::TempDir::Read(Product() + "order.txt"), "1\n2\n3\n");
  EXPECT_EQ(install.t.window.executed,
            (std::vector<std::optional<std::string>>{"group", "SHELL", "inner", "Shell", "SHELL",
                                                     "SHELLX", std::nullopt}));
}

TEST_F(ControlCommandsTest, ValidationDecidesAndSkippedCommandsStillCount) {
  struct Case {
    const char* expression;
    bool runs;
  };
  // Validation results 0 and -1 skip, and so does non-numeric text. 1 and "  7" run, and so does
  // an empty or failing expression.
  const Case cases[] = {
      {"0", false},      {"true", false},  // true reads as -1
      {"'x' + (", true},                   // a failed script gives the default "1"
      {"1", true},       {"", true},      {"'  7'", true}, {"'abc'", false},
  };
  std::string xml = "<root><postextract>";
  for (size_t i = 0; i < std::size(cases); ++i) {
    xml += "<REGISTRY jsValidateExpr=\"" + std::string(cases[i].expression) +
           "\" hkey=\"HKNV\\TavoWin\\Test\\v" + std::to_string(i) + "\" jsValueExpr=\"'ran'\"/>";
  }
  Open(xml + "</postextract></root>");

  // The count equals the number of elements, so commands skipped by validation still count.
  EXPECT_EQ(control->ExecControlXPath("/root/postextract//"), static_cast<int>(std::size(cases)));

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].expression);
    EXPECT_EQ(RegString(kTestKey, "v" + std::to_string(i)).has_value(), cases[i].runs);
  }
  EXPECT_THAT(LogLines(), Contains("ERROR: CControlXml::GetScriptResult"));
}

TEST_F(ControlCommandsTest, ValidationSeesRequestedVariablesAsNull) {
  // validVars names vX with surrounding spaces. Validation must see it as null, while the value
  // expression later sees "abc" and stores "abc!".
  Open(
      "<root><vars><var name=\"vX\">abc</var></vars><preinstall>"
      "<REGISTRY validVars=\" vX \" jsValidateExpr=\"vX == null ? 1 : 0\" "
      "hkey=\"HKNV\\TavoWin\\Test\\V\" jsValueExpr=\"vX + '!'\"/>"
      "</preinstall></root>");
  EXPECT_EQ(control->ExecControlXPath("/root/preinstall//"), 1);
  EXPECT_EQ(RegString(kTestKey, "V"), "abc!");
}

TEST_F(ControlCommandsTest, MissingCabinetIsLoggedAndTheStageGoesOn) {
  Open(
      "<root><preextract><UNZIP jsCabFileExpr=\"cabSource + '/none.cab'\"/>"
      "<REGISTRY hkey=\"HKNV\\TavoWin\\Test\\after\" jsValueExpr=\"'yes'\"/>"
      "</preextract></root>");
  // The failed UNZIP is logged but not counted, so only the REGISTRY after it makes up the 1.
  EXPECT_EQ(control->ExecControlXPath("/root/preextract//"), 1);
  EXPECT_THAT(LogLines(),
              Contains("ERROR in [UNZIP] not a valid CABFILE[" + medium + "/none.cab]"));
  EXPECT_EQ(RegString(kTestKey, "after"), "yes");
  EXPECT_FALSE(helper.Dialog().AbortRequested());
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

TEST_F(ControlCommandsTest, MissingCabinetWithEndOnErrorStopsTheRun) {
  // The tag is lower-case here and still runs as UNZIP. Its endOnError makes the missing cabinet
  // stop the whole stage.
  Open(
      "<root><preextract><unzip jsCabFileExpr=\"cabSource + '/none.cab'\" endOnError=\"1\"/>"
      "<REGISTRY hkey=\"HKNV\\TavoWin\\Test\\after\" jsValueExpr=\"'yes'\"/>"
      "</preextract></root>");
  // A stop gives 0, raises a warning box with the logged message and requests an abort, so the
  // REGISTRY after it never runs.
  EXPECT_EQ(control->ExecControlXPath("/root/preextract//"), 0);
  const std::string message = "ERROR in [UNZIP] not a valid CABFILE[" + medium + "/none.cab]";
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, message);
  EXPECT_EQ(install.t.ui.boxes[0].style & mb::kIconMask, mb::kIconWarning);
  EXPECT_TRUE(helper.Dialog().AbortRequested());
  EXPECT_EQ(RegString(kTestKey, "after"), std::nullopt);
  EXPECT_THAT(LogLines(), Contains(message));
}

TEST_F(ControlCommandsTest, DamagedOrHostileCabinetIsAnExtractError) {
  // The first bytes resemble a cabinet signature but the rest is not a cabinet, so it fails at
  // extraction rather than at the validity check.
  install.t.dir.Write("medium/damaged.cab", "MSCF but not a cabinet");
  const std::string hostile = MakeCabinet("hostile.cab", {{"ok.txt", "ok"}, {"zz/evil", "evil"}});
  std::string bytes = test::TempDir::Read(hostile);
  const size_t at = bytes.find(std::string("zz\\evil") + '\0');
  ASSERT_NE(at, std::string::npos);
  // The stored name uses a backslash separator. Rewriting "zz" to ".." in place keeps the length
  // the same and makes the entry point outside the product.
  bytes.replace(at, 2, "..");
  install.t.fs.WriteFileAtomic(hostile, bytes);
  Open(
      "<root><postextract>"
      "<UNZIP jsCabFileExpr=\"cabSource + '/damaged.cab'\"/>"
      "<UNZIP jsCabFileExpr=\"cabSource + '/hostile.cab'\"/>"
      "</postextract></root>");

  EXPECT_EQ(control->ExecControlXPath("/root/postextract//"), 0);

  const std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("ERROR in [UNZIP] extract error for [" + medium + "/damaged.cab]"));
  EXPECT_THAT(lines, Contains("ERROR in [UNZIP] extract error for [" + hostile + "]"));
  // Nothing of a rejected cabinet may appear: no escaped file, not even its valid ok.txt, and no
  // config.xml entry.
  EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("evil")));
  EXPECT_FALSE(install.t.fs.FileExists(Product() + "ok.txt"));
  EXPECT_FALSE(install.t.fs.FileExists(Product() + "config.xml"));
}

TEST_F(ControlCommandsTest, FileThatCannotBeWrittenIsAnExtractErrorAndNotRecorded) {
  const std::string cabinet = MakeCabinet("part.cab", {{"a.txt", "a"}, {"data/x.mdb", "new"}});
  // A directory in the file's place cannot be replaced by it.
  install.t.dir.Write("product/data/x.mdb/inside.txt", "x");
  Open(
      "<root><postinstall><UNZIP jsCabFileExpr=\"cabSource + '/part.cab'\"/>"
      "</postinstall></root>");

  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 0);

  const std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("ERROR in [UNZIP] extract error for [" + cabinet + "]"));
  // The cabinet must not also be reported as OK, and since it failed it is not recorded in
  // config.xml.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("extract [" + cabinet + "] OK"))));
  EXPECT_FALSE(install.t.fs.FileExists(Product() + "config.xml"));
  EXPECT_TRUE(install.t.fs.FileExists(Product() + "data/x.mdb/inside.txt"));
}

TEST_F(ControlCommandsTest, UnzipNeverWritesThroughLinksToOutsideTheProduct) {
  const std::string elsewhere = install.t.dir.Write("elsewhere/f.txt", "keep");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0444), 0);
  install.t.fs.CreateDirectories(Product() + "data");
  ASSERT_EQ(symlink(elsewhere.c_str(), (Product() + "data/f.txt").c_str()), 0);
  // One link replaces a product file with a read-only file outside the product. The other makes a
  // product directory lead outside.
  ASSERT_EQ(symlink(install.t.dir.Sub("elsewhere").c_str(), (Product() + "linked").c_str()), 0);
  const std::string replacing = MakeCabinet("file.cab", {{"data/f.txt", "new"}});
  const std::string climbing = MakeCabinet("dir.cab", {{"linked/g.txt", "g"}});
  Open(
      "<root><postinstall>"
      "<UNZIP jsCabFileExpr=\"cabSource + '/file.cab'\"/>"
      "<UNZIP jsCabFileExpr=\"cabSource + '/dir.cab'\"/>"
      "</postinstall></root>");

  // Only file.cab succeeds. dir.cab, whose path runs through the linked directory, is an extract
  // error.
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 1);

  EXPECT_EQ(test::TempDir::Read(Product() + "data/f.txt"), "new");
  EXPECT_EQ(test::TempDir::Read(elsewhere), "keep");
  // The link itself was replaced by a new file, while its old target keeps both its content and
  // its read-only mode.
  EXPECT_EQ(install.t.fs.Permissions(elsewhere), 0444u);
  EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("elsewhere/g.txt")));
  EXPECT_THAT(LogLines(), Contains("ERROR in [UNZIP] extract error for [" + climbing + "]"));
  EXPECT_THAT(LogLines(), Contains("UNZIP: extract [" + replacing + "] OK"));
}

TEST_F(ControlCommandsTest, UnzipReplacesReadOnlyFilesAndRecordsTheCabinet) {
  MakeCabinet("Extra.cab", {{"data/x.mdb", "new"}, {"new/deep/y.txt", "y"}});
  install.t.dir.Write("product/DATA/X.MDB", "old");
  // The installed file differs in case from the cabinet's data/x.mdb and is read-only. The
  // expression also names the cabinet as EXTRA.CAB with a backslash, though it was packed as
  // Extra.cab.
  install.t.fs.SetReadOnly(Product() + "DATA/X.MDB", true);
  Open(
      "<root><postinstall><UNZIP jsCabFileExpr=\"cabSource + '\\\\EXTRA.CAB'\"/>"
      "</postinstall></root>");

  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 1);

  EXPECT_EQ(install.t.fs.ReadFile(Product() + "data/x.mdb"), "new");
  // The existing DATA directory is reused despite the case difference, so there is one directory
  // and one x.mdb.
  EXPECT_EQ(install.t.fs.FindFiles(Product(), "data").size(), 1u);  // no twin directory
  EXPECT_EQ(install.t.fs.FindFiles(Product() + "data", "x.mdb").size(), 1u);
  EXPECT_EQ(test::TempDir::Read(Product() + "new/deep/y.txt"), "y");
  pugi::xml_document config;
  ASSERT_TRUE(config.load_string(test::TempDir::Read(Product() + "config.xml").c_str()));
  const pugi::xml_node cab = config.select_node("/root/cabfiles/cab").node();
  EXPECT_STREQ(cab.attribute("name").value(), "EXTRA.CAB");
  // The version depends on the clock, so only its length of 19 characters is checked.
  EXPECT_EQ(std::string(cab.attribute("version").value()).size(), 19u);  // its local date
  EXPECT_THAT(LogLines(), Contains("UNZIP: extract [" + medium + "/EXTRA.CAB] OK"));
}

// A damaged extra cabinet over installed files: each keeps its content, the
// read-only one too, since only a complete new file replaces one.
TEST_F(ControlCommandsTest, ADamagedUnzipCabinetKeepsTheFilesItWasToReplace) {
  const std::string cabinet =
      MakeCabinet("extra.cab", {{"data/r.txt", test::NoiseBytes(200000)}, {"data/n.txt", "new n"}});
  // Cutting a 200000-byte noise file's cabinet to 100000 bytes makes its data run out partway
  // through.
  ASSERT_EQ(truncate(cabinet.c_str(), 100000), 0);
  install.t.dir.Write("product/data/r.txt", "old r");
  install.t.dir.Write("product/data/n.txt", "old n");
  install.t.fs.SetReadOnly(Product() + "data/r.txt", true);
  Open(
      "<root><postinstall><UNZIP jsCabFileExpr=\"cabSource + '/extra.cab'\"/>"
      "</postinstall></root>");

  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 0);

  EXPECT_THAT(LogLines(), Contains("ERROR in [UNZIP] extract error for [" + cabinet + "]"));
  EXPECT_EQ(test::TempDir::Read(Product() + "data/r.txt"), "old r");
  EXPECT_TRUE(install.t.fs.IsReadOnly(Product() + "data/r.txt"));
  EXPECT_EQ(test::TempDir::Read(Product() + "data/n.txt"), "old n");
  // Exactly the two old files remain, so no half-written or temporary file is left behind.
  EXPECT_EQ(install.t.fs.FindFiles(Product() + "data", "*").size(), 2u);
}

TEST_F(ControlCommandsTest, InvalidRootIsAnErrorExitAndAttributesReachTheDeletion) {
  install.t.dir.Write("product/tmp/data/a.mdb", "x");
  install.t.dir.Write("product/tmp/b.mdb", "x");
  Open(
      "<root><postextract>"
      "<EXECDELFILESLIST jsRootExpr=\"tavoRoot + 'missing'\" jsMatchExpr=\"'*'\"/>"
      "<EXECDELFILESLIST jsRootExpr=\"tavoRoot + 'tmp'\" jsMatchExpr=\"'*.mdb'\" "
      "jsDeleteExpr=\"'data\\\\a.mdb'\" recursion=\"on\" testOnly=\"TRUE\" maxDeep=\"3\" "
      "cmpDirs=\"1\"/>"
      "<EXECDELFILESLIST jsRootExpr=\"tavoRoot + 'tmp'\" jsMatchExpr=\"'*.mdb'\" "
      "jsIgnoreExpr=\"'a.mdb'\" force=\"off\"/>"
      "</postextract></root>");

  // The first command fails on its missing root and is not counted; the other two are.
  EXPECT_EQ(control->ExecControlXPath("/root/postextract//"), 2);

  const std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("ERROR in [EXECDELFILESLIST] not a valid RootPath [" + Product() +
                              "missing]"));
  // With the attributes set, the log shows the flag value, depth and cmpDirs they produced; the
  // third command, without them, logs all three as 0.
  EXPECT_THAT(lines, Contains("ExecDeleteFilesList: ATTR,DEEP,CMPDIRS(1027,3,1) ROOT: " +
                              Product() + "tmp, MATCH: | *.mdb"));
  EXPECT_THAT(lines, Contains("ExecDeleteFilesList: ATTR,DEEP,CMPDIRS(0,0,0) ROOT: " + Product() +
                              "tmp, MATCH: | *.mdb"));
  // testOnly keeps a.mdb in place. The third command, which ignores a.mdb and does not recurse,
  // removes only tmp/b.mdb.
  EXPECT_TRUE(install.t.fs.FileExists(Product() + "tmp/data/a.mdb"));  // test mode
  EXPECT_FALSE(install.t.fs.FileExists(Product() + "tmp/b.mdb"));
}

TEST_F(ControlCommandsTest, DelConfigItemModesFromAttributes) {
  install.t.dir.Write("product/config.xml",
                      "<root><cabfiles><cab name=\"A.CAB\"/><cab name=\"B.cab\"/>"
                      "<cab name=\"KEEP.CAB\"/><cab name=\"C.TXT\"/></cabfiles></root>");
  // The END mode removes names ending in ".cab" in any case, A.CAB and B.cab, but the exact,
  // case-insensitive ignore keeps KEEP.CAB.
  Open(
      "<root><preinstall>"
      "<DELCONFIGITEM jsDeleteExpr=\"'.cab'\" deleteMode=\"END\" jsIgnoreExpr=\"'keep.cab'\" "
      "ignoreMode=\"exact\"/>"
      "<DELCONFIGITEM jsDeleteExpr=\"'c'\" deleteMode=\"whatever\"/>"
      "</preinstall></root>");
  // The unknown mode still removes C.TXT but not KEEP.CAB, whose "C" is not at its start, so it
  // does not match anywhere in the name.
  EXPECT_EQ(control->ExecControlXPath("/root/preinstall//"), 2);
  EXPECT_EQ(ConfigEntries(), std::vector<std::string>{"KEEP.CAB"});
}

// One setTPLonline run: the jsValueExpr to use, the value expected in the log, and whether the
// result is online.
struct TplCase {
  const char* expression;  // jsValueExpr; nullptr: no attribute
  const char* value;       // as the command sees and logs it
  bool online;
};
// Lets googletest print a parameter as its expression, so a failing instance names its case.
void PrintTo(const TplCase& c, std::ostream* os) {
  *os << (c.expression ? c.expression : "(none)");
}

class SetTplOnlineTest : public ControlCommandsTest, public ::testing::WithParamInterface<TplCase> {
 protected:
  // countOf says there are 3 entries. Leaving out the third makes the set incomplete while the
  // count stays 3.
  void SeedInfomittel(bool complete) {
    auto key = install.t.registry->CreateKey(kInfomittelKey, reg_access::kAllAccess, RegView::k32);
    key->SetValue("countOf", RegType::kDword, RegDwordData(3));
    key->SetValue("PathName#1", RegType::kString, RegStringData("InfoTPL2;1;0"));
    key->SetValue("PathName#2", RegType::kString, RegStringData("InfoTPL;0;1"));
    if (complete) key->SetValue("PathName#3", RegType::kString, RegStringData("InfoHS2;0;1"));
  }
};

// Online keeps #1 at "InfoTPL2;1;0" and #3 at "InfoHS2;0;1", while offline swaps the two flags of
// both. #2 is never changed.
TEST_P(SetTplOnlineTest, ValueSwitchesOnlineOrOffline) {
  const TplCase& c = GetParam();
  SeedInfomittel(true);
  const std::string expression =
      c.expression == nullptr ? "" : std::string(" jsValueExpr=\"") + c.expression + "\"";
  Open("<root><postinstall><REGISTRY type=\"setTPLonline\"" + expression +
       "/></postinstall></root>");

  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 1);

  EXPECT_EQ(RegString(kInfomittelKey, "PathName#2"), "InfoTPL;0;1");
  EXPECT_EQ(RegString(kInfomittelKey, "PathName#3"), c.online ? "InfoHS2;0;1" : "InfoHS2;1;0");
  EXPECT_EQ(RegString(kInfomittelKey, "PathName#1"), c.online ? "InfoTPL2;1;0" : "InfoTPL2;0;1");
  EXPECT_THAT(LogLines(),
              Contains(std::string("Registry:;") + c.value + ";setTPLonline ( errCount=0 )"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetTplOnlineTest,
    ::testing::Values(TplCase{"'0'", "0", false}, TplCase{"'false'", "false", false},
                      TplCase{"'yes'", "yes", false}, TplCase{"-3", "-3", false},
                      TplCase{"'1'", "1", true}, TplCase{"'TRUE'", "TRUE", true},
                      TplCase{"'on'", "on", true}, TplCase{nullptr, "", true}));

// The type name here is in a different case and is still handled, and logged as written.
TEST_F(SetTplOnlineTest, IncompleteEntriesAreOneErrorAndStayAsTheyWere) {
  SeedInfomittel(false);
  Open(
      "<root><postinstall><REGISTRY hkey=\"HKNV\\TavoWin\\Infomittel\" type=\"SetTplOnline\" "
      "jsValueExpr=\"'off'\"/></postinstall></root>");
  // The command still counts, but it logs one error and changes nothing: #1 keeps its flags and #3
  // is not created.
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 1);
  EXPECT_EQ(RegString(kInfomittelKey, "PathName#1"), "InfoTPL2;1;0");
  EXPECT_EQ(RegString(kInfomittelKey, "PathName#3"), std::nullopt);
  EXPECT_THAT(LogLines(),
              Contains("Registry:HKNV\\TavoWin\\Infomittel;off;SetTplOnline ( errCount=1 )"));
}

TEST_F(ControlCommandsTest, RegistryWithUnknownTypeWritesNothing) {
  Open(
      "<root><postinstall><REGISTRY hkey=\"HKNV\\TavoWin\\Test\\Q\" type=\"REG_QWORD\" "
      "jsValueExpr=\"'1'\"/></postinstall></root>");
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 1);
  EXPECT_EQ(RegString(kTestKey, "Q"), std::nullopt);
  // An unknown type writes no value yet logs zero errors.
  EXPECT_THAT(LogLines(), Contains("Registry:HKNV\\TavoWin\\Test\\Q;1;REG_QWORD ( errCount=0 )"));
}

TEST_F(ControlCommandsTest, OdbcChecksItsInputsAndTakesGivenTexts) {
  install.t.dir.Write("product/Data/parts.mdb", "jet");
  Open(
      "<root><postinstall>"
      "<ODBC jsDbqExpr=\"tavoRoot + 'Data/parts.mdb'\"/>"
      "<ODBC name=\"E\" jsDbqExpr=\"''\"/>"
      "<ODBC name=\"M\" jsDbqExpr=\"tavoRoot + 'none.mdb'\"/>"
      "<ODBC name=\"Parts\" jsDbqExpr=\"tavoRoot + 'data\\\\\\\\parts.mdb'\" "
      "jsDefaultDirExpr=\"'/srv'\" jsDescriptionExpr=\"'Parts base'\"/>"
      "</postinstall></root>");

  // All four ODBC commands count, including the three that log errors and write nothing.
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 4);

  const std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("ODBC: [Name is empty]"));
  EXPECT_THAT(lines, Contains("ODBC:E Error: DBQ is empty"));
  EXPECT_THAT(lines, Contains("ODBC:M Error: DBQ not exists:" + Product() + "none.mdb"));
  EXPECT_THAT(lines, Contains("ODBC:Parts (done)"));
  EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\E", "DBQ"), std::nullopt);
  EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\M", "DBQ"), std::nullopt);
  const std::string parts = "Software\\ODBC\\ODBC.INI\\Parts";
  EXPECT_EQ(RegString(parts, "DBQ"), Product() + "Data/parts.mdb");  // its full, resolved path
  EXPECT_EQ(RegString(parts, "DefaultDir"), "/srv");
  EXPECT_EQ(RegString(parts, "Description"), "Parts base");
  // The data source is listed under its name in upper case.
  EXPECT_EQ(RegString("Software\\ODBC\\ODBC.INI\\ODBC Data Sources", "PARTS"),
            "Microsoft Access Driver (*.mdb)");
}

TEST_F(ControlCommandsTest, ErrorsEndTheStageWithAWarning) {
  Open(
      "<root><postinstall><REGISTRY hkey=\"HKNV\\TavoWin\\Test\\before\" jsValueExpr=\"'x'\"/>"
      "<SHELL jsCommandExpr=\"[1, 2]\"/>"
      "<REGISTRY hkey=\"HKNV\\TavoWin\\Test\\after\" jsValueExpr=\"'x'\"/>"
      "</postinstall></root>");

  // A command whose expression gives an array fails the stage: -1, a warning box, and no later
  // command. An unparsable path also gives -1.
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), -1);
  EXPECT_EQ(control->ExecControlXPath("/root/[bad"), -1);

  ASSERT_EQ(install.t.ui.boxes.size(), 2u);
  EXPECT_EQ(install.t.ui.boxes[0].text, "Error in ExecControlXPath, PATH=/root/postinstall//");
  EXPECT_EQ(install.t.ui.boxes[0].style & mb::kIconMask, mb::kIconWarning);
  EXPECT_EQ(install.t.ui.boxes[1].text, "Error in ExecControlXPath, PATH=/root/[bad");
  EXPECT_EQ(RegString(kTestKey, "before"), "x");
  EXPECT_EQ(RegString(kTestKey, "after"), std::nullopt);
  // Even a failed stage leaves the dialog cleared.
  EXPECT_EQ(install.t.window.executed.back(), std::nullopt);
}

TEST_F(ControlCommandsTest, NothingToRun) {
  Open(
      "<root><preinstall><SHELL jsCommandExpr=\"'echo x > ' + tavoRoot + 'x.txt'\"/>"
      "</preinstall></root>");
  // An empty path and a stage with no elements both run nothing and give 0.
  EXPECT_EQ(control->ExecControlXPath(""), 0);
  EXPECT_EQ(control->ExecControlXPath("/root/postinstall//"), 0);
  helper.Dialog().SetAbortRequested(true);
  // While an abort is requested, the stage runs none of its commands.
  EXPECT_EQ(control->ExecControlXPath("/root/preinstall//"), 0);
  EXPECT_FALSE(install.t.fs.FileExists(Product() + "x.txt"));

  helper.Dialog().SetAbortRequested(false);
  helper.Control().SetControlFilePath("");
  CControlXml withoutFile(helper);
  // Without a control file path, nothing runs, and no message box appears.
  EXPECT_EQ(withoutFile.ExecControlXPath("/root/preinstall//"), 0);
  EXPECT_TRUE(install.t.ui.boxes.empty());
}

TEST_F(ControlCommandsTest, ShellWithEmptyCommandRunsNothing) {
  Open("<root><preinstall><SHELL/><SHELL jsCommandExpr=\"''\"/></preinstall></root>");
  // A SHELL with a missing or empty command still counts but logs no Shell line.
  EXPECT_EQ(control->ExecControlXPath("/root/preinstall//"), 2);
  EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("Shell:"))));
}

}  // namespace
}  // namespace tavo
