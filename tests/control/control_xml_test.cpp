/*
 * Tests CControlXml across several steps: finding and copying the control file, choosing the data
 * version, building the script header and evaluating scripts with failures logged. It also covers
 * item elements deciding whether a cabinet is wanted, and ParseOnOff reading on/off texts. Most
 * tests write control files onto the fixture's medium and call FindControlFile before a
 * CControlXml reads the chosen file, so that choice sets what every later call sees. Two tests
 * swap one Platform member, the file system or the script engine, to build a CInstallHelper that
 * runs the same code in a restricted setting.
 */
#include "control/control_xml.h"

#include <gtest/gtest.h>

#include "control/control_fixture.h"
#include "control/script.h"
#include "engine/install_helper.h"
#include "platform/script_engine.h"
#include "support/confined_file_system.h"

namespace tavo {
namespace {

using ControlXmlTest = test::ControlFixture;

// A text as the log reads back: its non-empty lines, each ended by "\n".
std::string AsLogged(const std::string& text) {
  std::string lines;
  for (const std::string& line : test::Installation::Lines(text)) {
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

// Builds a cabinet map keyed by disk with only the name set, which is all AppendCabinetList's
// output shows.
CabFileMap Cabinets(const std::vector<std::pair<int, std::string>>& disksAndNames) {
  CabFileMap cabs;
  for (const auto& [disk, name] : disksAndNames) {
    CabFileInfo cab;
    cab.name = name;
    cabs.emplace(disk, cab);
  }
  return cabs;
}

// ---- Finding the control file ----

TEST_F(ControlXmlTest, ControlXmlIsTheFallbackAndIsCopiedIntoTheLogDirectory) {
  WriteControl("control.xml", "<root><init version='36'/></root>");
  // A read-only copy of an earlier run is replaced.
  const std::string copy = install.productDir() + "Log/control.xml";
  install.t.dir.Write("product/Log/control.xml", "old");
  install.t.fs.SetReadOnly(copy, true);

  // The medium is given with a trailing '/', yet the chosen path has a single separator. With
  // false as the second argument nothing is logged.
  helper.Control().FindControlFile(medium + "/", false);

  EXPECT_EQ(helper.Control().ControlFilePath(), medium + "/control.xml");
  EXPECT_EQ(test::TempDir::Read(copy), "<root><init version='36'/></root>");
  EXPECT_FALSE(install.t.fs.IsReadOnly(copy));
  EXPECT_EQ(Log(), "");
}

TEST_F(ControlXmlTest, TheLogDirectoryIsCreatedForTheCopy) {
  WriteControl("control.xml", "<root/>");
  // The log file is removed first so that the Log directory is empty and can be removed. The copy
  // then has to create the directory itself, here named log.
  install.t.fs.RemoveFile(install.productDir() + "Log/TavoDataLog.log");
  install.t.fs.RemoveDirectory(install.productDir() + "Log");

  helper.Control().FindControlFile(medium, false);

  EXPECT_TRUE(install.t.fs.FileExists(install.productDir() + "log/control.xml"));
}

// Without a product directory the log directory would be "/log": nothing is copied.
TEST_F(ControlXmlTest, WithoutProductDirectoryTheCopyIsSkipped) {
  WriteControl("control.xml", "<root/>");
  // Deleting the product directory value makes GetProductDir empty for any helper built
  // afterwards.
  install.t.registry
      ->OpenKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", reg_access::kAllAccess, RegView::k32)
      ->DeleteValue("ProductDir");
  // The confined file system lists in refused the accesses outside the temp directory that it
  // turns away. An empty list below shows nothing was tried at /log.
  test::ConfinedFileSystem confined(install.t.fs, install.t.dir.path());
  Platform platform = install.platform;
  // The fixture's platform with only the file system replaced by the confined one.
  Platform confinedPlatform{confined,      platform.registry, platform.processes, platform.system,
                            platform.env,  platform.clock,    platform.cabinets,  platform.scripts,
                            platform.data, platform.restart,  platform.lock,      platform.stop};
  CInstallHelper withoutProduct(confinedPlatform, install.t.ui);
  ASSERT_EQ(withoutProduct.Settings().GetProductDir(), "");

  // FindControlFile returns the length of the chosen path.
  EXPECT_EQ(withoutProduct.Control().FindControlFile(medium, true),
            (medium + "/control.xml").size());

  EXPECT_EQ(withoutProduct.Control().ControlFilePath(), medium + "/control.xml");
  EXPECT_EQ(confined.refused, std::vector<std::string>{});
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "log/control.xml"));
}

TEST_F(ControlXmlTest, WithoutControlFileNothingIsChosen) {
  // A stale path has to be cleared when no control file is found, and 0 is returned.
  helper.Control().SetControlFilePath("stale");

  EXPECT_EQ(helper.Control().FindControlFile(medium, true), 0u);
  EXPECT_EQ(helper.Control().ControlFilePath(), "");
  EXPECT_EQ(Log(), "Control file not present\n");

  // Without a document no item can reject a cabinet, so any path is wanted.
  CControlXml& xml = Open();
  EXPECT_FALSE(xml.HasDocument());
  EXPECT_TRUE(xml.IsValidControlItem(medium + "/any.cab"));
}

TEST_F(ControlXmlTest, AnIllFormedFileIsNoDocument) {
  // The elements are never closed, so parsing fails and the control acts as if it had no file.
  WriteControl("control.xml", "<root><item filefilter='*'>");
  EXPECT_FALSE(Open().HasDocument());
  EXPECT_TRUE(control->IsValidControlItem("x.cab"));
}

// ---- Which file and which version ----

struct ControlChoice {
  // Used as the name of the parameterised test row.
  const char* label;
  // Split at '-' for the script; its third field is the data version that picks control#<n>.xml.
  const char* configuration;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  const char* versionText;                                 // nullptr: the default
  const char* chosen;                                      // "" for none
  const char* version;
};

// Each case on an installation of its own: a choice leaves a copy in the log directory.
class ControlChoiceTest : public test::ControlFixture,
                          public ::testing::WithParamInterface<ControlChoice> {};

// Each row runs on a fresh installation, because a choice leaves a copy in the log directory.
TEST_P(ControlChoiceTest, TheDataVersionChoosesTheFileAndTheVersion) {
  const ControlChoice& c = GetParam();
  install.SetConfiguration(c.configuration);
  for (const auto& [name, content] : c.files) WriteControl(name, content);
  if (c.versionText != nullptr) helper.Run().SetVersionText(c.versionText);

  // Called with true so the choice is logged; it returns the chosen path's length, or 0 when no
  // file is chosen.
  const size_t length = helper.Control().FindControlFile(medium, true);

  const std::string chosen = *c.chosen ? medium + "/" + c.chosen : "";
  EXPECT_EQ(helper.Control().ControlFilePath(), chosen);
  EXPECT_EQ(length, chosen.size());
  EXPECT_EQ(Log(),
            chosen.empty() ? "Control file not present\n" : "Control file is: [" + chosen + "]\n");
  // From the table, a control#<n>.xml for the data version wins over control.xml, and its name
  // gives the version even against an init inside it. Otherwise control.xml gives the version of
  // its first init in document order, the nested one before a later one. A zero in the name is no
  // version, so the file's init decides. When no file states a version, the run's version text is
  // used, or else the data version.
  EXPECT_EQ(CControlXml(helper).GetControlVersion(), c.version);
}

// clang-format off
const ControlChoice kControlChoices[] = {
    {"TheDataVersionsFileComesFirstAndNamesTheVersion", "A-1-35-7-3",
     {{"control#35.xml", "<root><init version='36'/></root>"}, {"control.xml", "<root/>"}},
     nullptr, "control#35.xml", "35"},
    {"ControlXmlStatesTheVersionInItsFirstInit", "A-1-35-7-3",
     {{"control#34.xml", "<root/>"},
      {"control.xml", "<root><x><init version='36'/></x><init version='37'/></root>"}},
     nullptr, "control.xml", "36"},
    {"AZeroInTheNameIsNoVersion", "A-1-0-7-3",
     {{"control#0.xml", "<root><init version='36'/></root>"}}, nullptr, "control#0.xml", "36"},
    {"TheDefaultVersionWhenTheFileStatesNone", "A-1-35-7-3",
     {{"control.xml", "<root><init appname='Tavo'/></root>"}}, nullptr, "control.xml", "35"},
    {"TheCommandLinesVersionWhenTheFileStatesNone", "A-1-35-7-3",
     {{"control.xml", "<root><init appname='Tavo'/></root>"}}, "42", "control.xml", "42"},
    {"TheCommandLinesVersionWithoutControlFile", "A-1-35-7-3", {}, "42", "", "42"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Media, ControlChoiceTest, ::testing::ValuesIn(kControlChoices),
                         [](const auto& row) { return std::string(row.param.label); });

// ---- Script header and evaluation ----

TEST_F(ControlXmlTest, HeaderLinesInTheirOrder) {
  // The source directory becomes cabSource. The var elements are declared null in document order,
  // skipping the empty name, before makePath is defined.
  helper.Run().SetSourceDir("/media/cd");
  WriteControl("control.xml",
               "<root><vars><var name='a'/><var name=''/><var name='b'/></vars></root>");
  helper.Control().FindControlFile(medium, false);
  const CControlXml xml(helper);

  // makePath keeps the first two characters, so a leading double backslash survives, and turns
  // each doubled backslash after them into one.
  EXPECT_EQ(xml.ScriptHeader(),
            "var sLanguages=\",de-DE,en-GB,\";\r\n"
            "var sBrands=\",A,B,\";\r\n"
            "var tavoRoot='" +
                install.productDir() +
                "';\r\n"
                "var cabSource='/media/cd';\r\n"
                "var aConfiguration='A-1-35-7-3'.split('-');\r\n"
                "var a=null;\r\n"
                "var b=null;\r\n"
                "function makePath(p){return p.length<2 ? p : "
                "p.substr(0,2)+p.substr(2).replace(/\\\\\\\\/g,\"\\\\\");}\r\n");
}

TEST_F(ControlXmlTest, NoLanguageGivesTwoCommas) {
  // Lists are wrapped in commas so that indexOf(',' + name + ',') finds whole entries only. With
  // no language, only the two commas are left.
  install.SetLanguages({});
  EXPECT_EQ(Open().GetScriptResult("", "sLanguages", false), ",,");
}

TEST_F(ControlXmlTest, HeaderValuesReachTheScript) {
  CControlXml& xml = Open();
  // A-1-35-7-3 split at '-' gives five fields, with 35 third.
  EXPECT_EQ(xml.GetScriptResult("", "aConfiguration[2] + '|' + aConfiguration.length", false),
            "35|5");
  EXPECT_EQ(xml.GetScriptResult("", "tavoRoot", false), install.productDir());
  // The C++ literal puts \\\\srv\\\\a\\\\b into the script source, which the script reads as
  // \\srv\\a\\b. makePath keeps the leading pair and halves each later pair, giving \\srv\a\b.
  EXPECT_EQ(xml.GetScriptResult("", "makePath('\\\\\\\\srv\\\\\\\\a\\\\\\\\b')", false),
            "\\\\srv\\a\\b");
}

TEST_F(ControlXmlTest, QuotesAndBackslashesInDirectoriesDoNotBreakTheHeader) {
  // Apostrophes, quotes, backslashes, CR LF and the Unicode line separators in the source
  // directory all reach the script unchanged, so the header must escape each of them.
  helper.Run().SetSourceDir("/media/it's \"disc\"\\1\r\n\u2028\u2029");
  EXPECT_EQ(Open().GetScriptResult("", "cabSource", false), helper.Run().SourceDir());
}

TEST_F(ControlXmlTest, CabinetListIsSeenOnlyAfterItWasAppended) {
  WriteControl("control.xml", "<root/>");
  CControlXml& xml = Open();
  EXPECT_EQ(xml.GetScriptResult("", "typeof sCabs", false), "undefined");

  // The list is appended to the header after a blank line as a plain assignment. A.CAB, given
  // second for disk 1, comes before B.CAB of disk 2.
  xml.AppendCabinetList(Cabinets({{2, "B.CAB"}, {1, "A.CAB"}}));

  EXPECT_TRUE(xml.ScriptHeader().ends_with("\r\n\r\nsCabs=',A.CAB,B.CAB,';\r\n"));
  EXPECT_EQ(xml.GetScriptResult("", "sCabs", false), ",A.CAB,B.CAB,");
}

TEST_F(ControlXmlTest, AnEmptyCabinetListIsOneComma) {
  CControlXml& xml = Open();
  // With no cabinets the list is a single comma, unlike the two commas of an empty language list.
  xml.AppendCabinetList({});
  EXPECT_EQ(xml.GetScriptResult("", "sCabs", false), ",");
}

TEST_F(ControlXmlTest, ACabinetNameCannotEscapeTheList) {
  CControlXml& xml = Open();
  // The apostrophe in the name is escaped, so injected stays undefined and the name appears whole
  // in sCabs.
  xml.AppendCabinetList(Cabinets({{1, "X';injected=1;'"}}));
  EXPECT_EQ(xml.GetScriptResult("", "typeof injected + sCabs", false),
            "undefined,X';injected=1;',");
}

TEST_F(ControlXmlTest, ScriptResultJoinsDefinitionsAndExpression) {
  // The definitions come before the expression, so the expression can call what they define.
  EXPECT_EQ(Open().GetScriptResult("function f(x){return x*2;}", "f(21)", false), "42");
}

TEST_F(ControlXmlTest, AFailedEvaluationIsLoggedWithTheWholeText) {
  CControlXml& xml = Open();
  // The last argument chooses what a failure returns: "0" with false, an empty text with true.
  // Both calls log the same entry: the ERROR line, then the header, definitions and expression
  // joined by CR LF.
  EXPECT_EQ(xml.GetScriptResult("var q=;", "q", false), "0");
  EXPECT_EQ(xml.GetScriptResult("var q=;", "q", true), "");

  const std::string entry =
      "ERROR: CControlXml::GetScriptResult\n" + AsLogged(xml.ScriptHeader() + "var q=;\r\nq");
  // The log starts with the line written when no control file is present.
  EXPECT_EQ(Log(), "Control file not present\n" + entry + entry);
}

TEST_F(ControlXmlTest, AnObjectResultIsLeftToTheCaller) {
  // An object result is not turned into text, and the ScriptConversionError reaches the caller
  // even with true.
  EXPECT_THROW(Open().GetScriptResult("", "({})", true), ScriptConversionError);
}

// Blank and empty expressions, an empty string result and a failure on an undefined name all give
// the default. Leading blanks are allowed, the definitions come first so y is 5, and true comes
// back as -1.
TEST_F(ControlXmlTest, ExpressionResultFallsBackToTheDefault) {
  CControlXml& xml = Open();
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"", "dflt"},        {" \t\r\n ", "dflt"}, {"''", "dflt"}, {"undefinedName", "dflt"},
      {"  'x' + y", "x5"}, {"1 == 1", "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml.GetExprResult(c.expression, "var y=5;", "dflt"), c.expected) << c.expression;
  }
}

// ---- Items ----

constexpr const char* kItems = R"(<root>
  <item filefilter="A*.cab" jsFunctionName="never"><![CDATA[function never(n){return 0;}]]></item>
  <item filefilter="*.cab"><![CDATA[
    function test(n){ return n == 'AB.cab' ? 1 : n.charAt(0) == 'T' ? true : n.length; }
  ]]></item>
  <item filefilter="lang*.lng" jsFunctionName="lang"><![CDATA[function lang(n){
    return sLanguages.indexOf(',' + n.substr(5, 5) + ',') >= 0 ? 1 : 0; }]]></item>
  <item filefilter="broken.*" jsFunctionName="broken"><![CDATA[function broken(n){
    return missing(n);
  }]]></item>
  <item filefilter="obj.*" jsFunctionName="obj"><![CDATA[function obj(n){ return {}; }]]></item>
</root>)";

// One path, whether its cabinet should be wanted, and the single log line the check should add.
struct ItemCase {
  const char* path;
  bool wanted;
  const char* logLine;  // "" for none
};

// Items are tried in document order against the file name alone, whether the path uses '/' or '\',
// and filters ignore case. The first match runs its jsFunctionName, or test when none is given, on
// the name. Here a positive result keeps the cabinet, while 0 and true (-1) do not. AB.cab stops
// at the first item, though the second would keep it. Names matching no item are wanted without a
// log line, as is obj.x, whose function returns an object.
TEST_F(ControlXmlTest, TheFirstMatchingItemDecides) {
  WriteControl("control.xml", kItems);
  CControlXml& xml = Open();
  const ItemCase cases[] = {
      {"/media/cd/AB.cab", false,
       "IsValidControlItem:RunScript never(\"AB.cab\");A*.cab; result=0 "},
      {"E:\\CD1\\b.cab", true, "IsValidControlItem:RunScript test(\"b.cab\");*.cab; result=5 "},
      {"/media/cd/T1.CAB", false,
       "IsValidControlItem:RunScript test(\"T1.CAB\");*.cab; result=-1 "},
      {"/media/cd/lang_de-DE.lng", true,
       "IsValidControlItem:RunScript lang(\"lang_de-DE.lng\");lang*.lng; result=1 "},
      {"/media/cd/lang_fr-FR.lng", false,
       "IsValidControlItem:RunScript lang(\"lang_fr-FR.lng\");lang*.lng; result=0 "},
      {"/media/cd/it's \"q\".cab", true,
       "IsValidControlItem:RunScript test(\"it's \"q\".cab\");*.cab; result=12 "},
      {"/media/cd/other.zip", true, ""},
      {"/media/cd/obj.x", true, ""},
  };
  for (const ItemCase& c : cases) {
    // Only the log text this call adds is compared. The name is logged unescaped, yet the result
    // 12 shows the function got it whole.
    const std::string before = Log();
    EXPECT_EQ(xml.IsValidControlItem(c.path), c.wanted) << c.path;
    EXPECT_EQ(Log().substr(before.size()), c.logLine[0] ? std::string(c.logLine) + "\n" : "")
        << c.path;
  }
}

TEST_F(ControlXmlTest, AnItemWithAScriptErrorIsNotWantedAndLogsTheText) {
  WriteControl("control.xml", kItems);
  CControlXml& xml = Open();
  const std::string before = Log();

  // A function calling an undefined name fails, so the item rejects the cabinet. The log gets the
  // ERROR line naming function, file name and filter, then the whole script, header first and the
  // call last without a semicolon.
  EXPECT_FALSE(xml.IsValidControlItem("/media/cd/broken.x"));

  const std::vector<std::string> lines = test::Installation::Lines(Log().substr(before.size()));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERROR: IsValidControlItem:RunScript failed for:broken;broken.x;broken.*;");
  EXPECT_EQ(lines[1], "var sLanguages=\",de-DE,en-GB,\";");
  EXPECT_EQ(lines[lines.size() - 2], "  }");
  EXPECT_EQ(lines.back(), "broken(\"broken.x\")");
}

TEST_F(ControlXmlTest, ACabinetNameCannotInjectCode) {
  WriteControl("control.xml",
               "<root><item filefilter='*'><![CDATA[function test(n){return n.length;}"
               "]]></item></root>");
  CControlXml& xml = Open();
  // The name tries to close the string and the call. A result equal to its length shows it reached
  // the function as one string.
  const std::string name = "x\");hits=1;(\"";

  EXPECT_TRUE(xml.IsValidControlItem("/m/" + name));
  EXPECT_TRUE(Log().ends_with(" result=" + std::to_string(name.size()) + " \n"));
}

// Stands in for a machine on which no interpreter can be created.
class MissingScriptEngine : public ScriptEngine {
 public:
  // Reports that no interpreter can be created, so every evaluation in the test below fails.
  bool Available() const override { return false; }
  ScriptOutcome Evaluate(const std::string&) override { return {}; }
};

TEST_F(ControlXmlTest, WithoutAnInterpreterEveryEvaluationFails) {
  WriteControl("control.xml", kItems);
  MissingScriptEngine engine;
  const Platform& real = install.platform;
  // The fixture's platform with only the script engine replaced, so the control file and medium
  // stay the same.
  const Platform noScripts{real.fs,   real.registry, real.processes, real.system,
                           real.env,  real.clock,    real.cabinets,  engine,
                           real.data, real.restart,  real.lock,      real.stop};
  CInstallHelper other(noScripts, install.t.ui);
  other.Run().SetSourceDir(medium);
  other.Control().FindControlFile(medium, false);
  CControlXml xml(other);
  const std::string before = Log();

  // Each call that needs a script fails: GetScriptResult gives "0", GetExprResult its default, and
  // a cabinet matched by an item is not wanted. A cabinet matched by no item is still wanted,
  // since no script runs for it.
  EXPECT_EQ(xml.GetScriptResult("", "1", false), "0");
  EXPECT_EQ(xml.GetExprResult("1", "", "dflt"), "dflt");
  EXPECT_FALSE(xml.IsValidControlItem("/media/cd/b.cab"));
  EXPECT_TRUE(xml.IsValidControlItem("/media/cd/other.zip"));

  std::vector<std::string> errors;
  for (const std::string& line : test::Installation::Lines(Log().substr(before.size()))) {
    if (line.starts_with("ERROR")) errors.push_back(line);
  }
  // GetExprResult's failure is logged under GetScriptResult, so two such lines come first.
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "ERROR: CControlXml::GetScriptResult", "ERROR: CControlXml::GetScriptResult",
                "ERROR: IsValidControlItem:RunScript failed for:test;b.cab;*.cab;"}));
}

TEST_F(ControlXmlTest, WithoutItemsEveryCabinetIsWanted) {
  // An init element alone has no items, so the cabinet is wanted and only the choice line is
  // logged.
  WriteControl("control.xml", "<root><init/></root>");
  EXPECT_TRUE(Open().IsValidControlItem("x.cab"));
  EXPECT_EQ(Log(), "Control file is: [" + helper.Control().ControlFilePath() + "]\n");
}

// ---- On/off values ----

TEST(ParseOnOffTest, ReadsKeywordsAndNumbers) {
  // Blank text gives the default, here 9. Leading digits are read as a number, with surrounding
  // blanks ignored and trailing letters dropped, while a leading sign gives 1. Words ignore case:
  // yes and onx give 0 like off and false, while t, o, ok and on give 1.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"yes", 0},  {"TRUE", 1}, {"Off", 0}, {"5", 5},      {"-1", 1},    {"", 9},
      {" \t ", 9}, {"t", 1},    {"of", 0},  {"o", 1},      {"f", 0},     {"ok", 1},
      {"On", 1},   {"onx", 0},  {" 7 ", 7}, {"12abc", 12}, {"false", 0}, {"+3", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CControlXml::ParseOnOff(c.text, 9), c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace tavo
