/*
 * Tests an XML document wrapper that loads XML text or a file through a PosixFileSystem and saves
 * it with no declaration or whitespace between elements. It also reports load failures by line and
 * column and selects nodes with XPath queries that can take bound variables. Each test gets a
 * fresh temporary directory and file system from the fixture. The two helpers turn directory
 * listings and selected node sets into strings, so a result can be compared in one expectation.
 * Bad queries, and queries run from an empty node, throw XmlError with a code.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

// The order of directory_iterator is unspecified, so this is only compared where exactly one entry
// is expected.
std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Names of selected nodes; text nodes show as "#text:<value>".
std::vector<std::string> Describe(const pugi::xpath_node_set& nodes) {
  std::vector<std::string> out;
  for (const pugi::xpath_node& n : nodes) {
    // Attributes are checked first and shown with a leading "@"; any other non-text node shows by
    // its element name.
    if (n.attribute()) {
      out.push_back("@" + std::string(n.attribute().name()));
    } else if (n.node().type() == pugi::node_pcdata) {
      out.push_back("#text:" + std::string(n.node().value()));
    } else {
      out.push_back(n.node().name());
    }
  }
  return out;
}

// Each test gets its own temporary directory, so files written by one test never reach another.
class XmlDocumentTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixFileSystem fs;
};

TEST_F(XmlDocumentTest, SavesRawWithoutDeclarationAndLoadsItBack) {
  const std::string source =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<root>\n  <!-- kept -->\n  <cabfiles>\n    <cab name=\"A.CAB\" lastversion=\"3\"/>\n"
      "  </cabfiles>\n  <init>Tavo &amp; more</init>\n</root>\n";
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText(source));
  const std::string path = dir.Sub("config.xml");
  document.Save(path);

  // Saving drops the declaration and the indentation text but keeps the comment and the escaped
  // ampersand exactly.
  const std::string expected =
      "<root><!-- kept --><cabfiles><cab name=\"A.CAB\" lastversion=\"3\"/></cabfiles>"
      "<init>Tavo &amp; more</init></root>";
  EXPECT_EQ(TempDir::Read(path), expected);

  XmlDocument reloaded(fs);
  ASSERT_TRUE(reloaded.Load(path));
  EXPECT_EQ(reloaded.Xml(), expected);
  EXPECT_EQ(reloaded.Url(), path);
}

TEST_F(XmlDocumentTest, LoadFindsTheFileWithoutRegardToCaseAndReportsItsLocation) {
  const std::string onDisk = dir.Write("Media/Setup.xml", "<root><cab name=\"x\"/></root>");
  XmlDocument document(fs);
  // The path is given in another case and with a backslash, yet Url reports the spelling found on
  // disk.
  ASSERT_TRUE(document.Load(dir.Sub("MEDIA\\SETUP.XML")));
  EXPECT_EQ(document.Url(), onDisk);
  EXPECT_TRUE(document.SelectSingleNode("//cab"));
}

TEST_F(XmlDocumentTest, LatinOneDeclarationIsHonoured) {
  dir.Write("latin.xml",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root t=\"M\xFC"
            "nchen\"/>");
  XmlDocument document(fs);
  ASSERT_TRUE(document.Load(dir.Sub("latin.xml")));
  // The declared Latin-1 byte 0xFC must come out as the two UTF-8 bytes C3 BC.
  EXPECT_STREQ(document.DocumentElement().attribute("t").value(), "M\xC3\xBCnchen");
}

TEST_F(XmlDocumentTest, FailedLoadKeepsTheDocumentAndDescribesTheError) {
  dir.Write("broken.xml", "<root>\n  <a></b>\n</root>");
  dir.Write("empty.xml", "");
  dir.Write("two-roots.xml", "<root/>\n<root/>");
  dir.Write("text-before.xml", "junk<root/>");
  dir.Write("text-after.xml", "<root/>\n<![CDATA[x]]>");
  dir.Write("comment-only.xml", "<!-- nothing -->");
  struct Case {
    std::string file;
    std::string errorStart;
  };
  // Each expected error is a prefix: "<!-- nothing -->" is 16 characters long, so the missing
  // element is reported at column 17, just after it.
  const std::vector<Case> cases = {
      {"missing.xml", "No such file or directory"},
      {"broken.xml", "line 2, column "},
      {"empty.xml", "line 1, column 1: "},
      {"two-roots.xml", "line 2, column 1: Only one document element"},
      {"text-before.xml", "line 1, column 1: Text is not allowed"},
      {"text-after.xml", "line 2, column "},
      {"comment-only.xml", "line 1, column 17: No document element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    XmlDocument document(fs);
    // A document is loaded first so that each failed Load can be shown to leave it untouched.
    ASSERT_TRUE(document.LoadText("<root><kept/></root>"));
    EXPECT_FALSE(document.Load(dir.Sub(c.file)));
    // rfind starting at position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(document.LastLoadError().rfind(c.errorStart, 0), 0u) << document.LastLoadError();
    EXPECT_EQ(document.Xml(), "<root><kept/></root>");
  }
}

TEST_F(XmlDocumentTest, CommentsAndInstructionsAroundTheDocumentElementLoad) {
  XmlDocument document(fs);
  ASSERT_TRUE(
      document.LoadText("<?xml version=\"1.0\"?>\n<!-- head -->\n<root a=\"1\"/>\n<?tail x?>\n"));
  EXPECT_EQ(document.Xml(), "<!-- head --><root a=\"1\"/><?tail x?>");
}

TEST_F(XmlDocumentTest, BrokenTextFailsToLoadWithLineAndColumn) {
  XmlDocument document(fs);
  // The unquoted attribute value on the second line is what makes the parse fail.
  EXPECT_FALSE(document.LoadText("<root>\n<a x=1/></root>"));
  EXPECT_EQ(document.LastLoadError().rfind("line 2, column ", 0), 0u) << document.LastLoadError();
  // A failed LoadText into a fresh document leaves no document element.
  EXPECT_FALSE(document.DocumentElement());
}

TEST_F(XmlDocumentTest, VariablesMatchValuesHoldingBothQuoteCharacters) {
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText(
      "<root><cab name=\"it's &quot;x&quot;.cab\" version=\"7\"/><cab name=\"b.cab\"/></root>"));

  // The value holds both quote characters, so no single XPath string literal could spell it;
  // binding it as a variable avoids quoting altogether.
  const pugi::xpath_node version =
      document.SelectSingleNode("//cab[@name=$name]/@version", {{"name", "it's \"x\".cab"}});
  ASSERT_TRUE(version.attribute());
  EXPECT_STREQ(version.attribute().value(), "7");

  // A value is compared as a whole, never read as part of the expression.
  EXPECT_TRUE(document.SelectNodes("//cab[@name=$name]", {{"name", "x' or '1'='1"}}).empty());
}

TEST_F(XmlDocumentTest, StageQuerySelectsEveryNodeBelowInDocumentOrder) {
  XmlDocument document(fs);
  ASSERT_TRUE(
      document.LoadText("<root><preinstall><EXEC>a</EXEC><group><DELFILES/><exec>b</exec></group>"
                        "<REGISTRY/></preinstall><postinstall><EXEC/></postinstall></root>"));
  // A trailing "//" is not standard XPath; here it selects every descendant, text nodes included,
  // in preorder.
  const pugi::xpath_node_set nodes = document.SelectNodes("/root/preinstall//");
  EXPECT_EQ(Describe(nodes), (std::vector<std::string>{"EXEC", "#text:a", "group", "DELFILES",
                                                       "exec", "#text:b", "REGISTRY"}));
  // A stage element that is missing yields an empty set rather than an error.
  EXPECT_TRUE(document.SelectNodes("/root/missing//").empty());
}

TEST_F(XmlDocumentTest, SelectionsAreInDocumentOrderAndSingleIsTheFirst) {
  XmlDocument document(fs);
  // Cab 2 is nested inside cab 1, so document order gives 1, 2, 3 rather than siblings first.
  ASSERT_TRUE(document.LoadText("<root><cab n=\"1\"><cab n=\"2\"/></cab><cab n=\"3\"/></root>"));
  std::vector<std::string> order;
  for (const pugi::xpath_node& n : document.SelectNodes("//cab")) {
    order.push_back(n.node().attribute("n").value());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_STREQ(document.SelectSingleNode("//cab").node().attribute("n").value(), "1");
  EXPECT_FALSE(document.SelectSingleNode("//none"));
}

TEST_F(XmlDocumentTest, InvalidQueriesThrowXmlError) {
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText("<root/>"));
  // Not XPath, not a node set, an unbound variable, a stage rule in the middle.
  for (const char* query : {"//cab[", "", "count(//cab)", "//cab[@name=$undefined]", "/a///b"}) {
    SCOPED_TRACE(query);
    try {
      document.SelectNodes(query);
      FAIL() << "no XmlError";
    } catch (const XmlError& e) {
      EXPECT_EQ(e.Code(), kXmlErrorFail);
      EXPECT_NE(std::string(e.what()).find("XPath"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(document.SelectSingleNode("//cab["), XmlError);
}

TEST_F(XmlDocumentTest, SelectingFromNoNodeIsAnInvalidPointer) {
  try {
    // An empty node gives kXmlErrorPointer, a different code from the kXmlErrorFail that bad
    // queries give.
    SelectNodesFrom(pugi::xml_node(), "//cab");
    FAIL() << "no XmlError";
  } catch (const XmlError& e) {
    EXPECT_EQ(e.Code(), kXmlErrorPointer);
  }
  EXPECT_THROW(SelectSingleNodeFrom(pugi::xml_node(), "x"), XmlError);
}

TEST_F(XmlDocumentTest, SelectFromANodeIsRelativeToIt) {
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText("<root><a><x v=\"1\"/></a><b><x v=\"2\"/></b></root>"));
  const pugi::xml_node b = document.SelectSingleNode("/root/b").node();
  EXPECT_STREQ(SelectSingleNodeFrom(b, "x").node().attribute("v").value(), "2");
  // The query is relative to b, whose only x has v equal to 2, so binding v to "1" matches
  // nothing.
  EXPECT_EQ(SelectNodesFrom(b, "x[@v=$v]", {{"v", "1"}}).size(), 0u);
}

TEST_F(XmlDocumentTest, SaveReplacesAnExistingFileAndLeavesNothingElse) {
  const std::string path = dir.Write("data/setupSql.xml", "<old>a much longer old content</old>");
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText("<new/>"));
  document.Save(dir.Sub("DATA/SETUPSQL.XML"));  // replaces the file of the other case
  EXPECT_EQ(TempDir::Read(path), "<new/>");
  // A single entry shows that the existing file was matched without regard to case and that no
  // temporary file was left beside it.
  EXPECT_EQ(EntriesOf(dir.Sub("data")), std::vector<std::string>{"setupSql.xml"});
}

TEST_F(XmlDocumentTest, SaveIntoAMissingDirectoryThrows) {
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText("<root/>"));
  try {
    document.Save(dir.Sub("nowhere/config.xml"));
    FAIL() << "no XmlError";
  } catch (const XmlError& e) {
    EXPECT_EQ(e.Code(), kXmlErrorFail);
    // The error message must name the target path so that the failure can be traced.
    EXPECT_NE(std::string(e.what()).find("nowhere/config.xml"), std::string::npos);
  }
}

TEST_F(XmlDocumentTest, CreatedNodesAreSaved) {
  XmlDocument document(fs);
  ASSERT_TRUE(document.LoadText("<root><cabfiles/></root>"));
  pugi::xml_node cab = document.SelectSingleNode("//cabfiles").node().append_child("cab");
  // The value holds <, &, " and ' so the expected text shows each one's escaping.
  cab.append_attribute("name") = "X<&\"'.CAB";
  // Inside a double-quoted attribute, <, & and " are escaped while the single quote stays as it
  // is.
  EXPECT_EQ(document.Xml(),
            "<root><cabfiles><cab name=\"X&lt;&amp;&quot;'.CAB\"/></cabfiles></root>");
}

}  // namespace
}  // namespace tavo
