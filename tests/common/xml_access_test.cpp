/*
 * Checks the helpers that read values out of XML: attribute lookup, the text of a selected node or
 * attribute, a one-call read of an attribute from a file, and decimal parsing of a value. The
 * fixture parses one small document in SetUp, and most tests run XPath selections against it.
 * Missing nodes, names, files and matches all give an empty string instead of an error. Integer
 * parsing is the only helper that throws, with XmlError.
 */
#include "common/xml_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/xml_document.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

class XmlAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The document mixes an attribute with an empty value, loose text, a nested element and a
    // CDATA section, so the tests can tell attributes, elements and text nodes apart.
    ASSERT_TRUE(document.LoadText(
        "<root><init appname=\"Tavo Data\" title=\"\"/><cab name=\"a.cab\">one<b>two</b>"
        "<![CDATA[<three>]]></cab></root>"));
  }
  TempDir dir;
  PosixFileSystem fs;
  // Members initialize in declaration order, so fs already exists when document is built on it;
  // declaring document first would hand it an unconstructed file system.
  XmlDocument document{fs};
};

TEST_F(XmlAccessTest, GetAttributeValueAnswersEmptyWhereThereIsNoAttribute) {
  const pugi::xml_node init = document.SelectSingleNode("/root/init").node();
  const pugi::xml_node text = document.SelectSingleNode("/root/cab/text()").node();
  // This selection holds an attribute rather than a node, so asking it for an attribute must give
  // empty text.
  const pugi::xpath_node attribute = document.SelectSingleNode("/root/init/@appname");
  struct Case {
    const char* what;
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"present", GetAttributeValue(init, "appname"), "Tavo Data"},
      {"present but empty", GetAttributeValue(init, "title"), ""},
      {"absent attribute", GetAttributeValue(init, "version"), ""},
      {"no node", GetAttributeValue(pugi::xml_node(), "appname"), ""},
      {"no name", GetAttributeValue(init, nullptr), ""},
      {"text node", GetAttributeValue(text, "appname"), ""},
      {"selected attribute", GetAttributeValue(attribute, "appname"), ""},
      {"selected element", GetAttributeValue(document.SelectSingleNode("//init"), "appname"),
       "Tavo Data"},
      {"nothing selected", GetAttributeValue(pugi::xpath_node(), "appname"), ""},
  };
  // Every value is computed while the vector is built, and the label lets a failed comparison name
  // its case.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

TEST_F(XmlAccessTest, VariantToTextReadsAttributesAndTextContent) {
  EXPECT_EQ(VariantToText(document.SelectSingleNode("//cab/@name")), "a.cab");
  // An element's text joins all its descendant text, CDATA included: "one" + "two" + "<three>"
  // gives "onetwo<three>". A selected text node gives only its own "one".
  EXPECT_EQ(VariantToText(document.SelectSingleNode("//cab")), "onetwo<three>");
  EXPECT_EQ(VariantToText(document.SelectSingleNode("//cab/text()")), "one");
  EXPECT_EQ(VariantToText(document.SelectSingleNode("//cab/@missing")), "");
  EXPECT_EQ(VariantToText(pugi::xml_attribute()), "");
  EXPECT_EQ(NodeText(pugi::xml_node()), "");
}

TEST(NodeTextTest, ReadsTextNestedDeeperThanTheStackGoes) {
  // The nesting is so deep that the test passes only if NodeText handles it without running out of
  // stack.
  constexpr int kDepth = 300000;
  std::string xml = "<item>a";
  for (int i = 0; i < kDepth; ++i) xml += "<z>";
  xml += "b<![CDATA[c]]>";
  for (int i = 0; i < kDepth; ++i) xml += "</z>";
  xml += "d</item>";
  pugi::xml_document nested;
  ASSERT_TRUE(nested.load_string(xml.c_str()));
  EXPECT_EQ(NodeText(nested.document_element()), "abcd");
  // The element's first child is the text "a", and its next sibling is the outer <z>. That <z>
  // holds "b" plus the CDATA "c", so its text is "bc".
  EXPECT_EQ(NodeText(nested.document_element().first_child().next_sibling()), "bc");
}

TEST_F(XmlAccessTest, ReadXmlValueReadsTheAttributeOfTheFirstMatch) {
  const std::string path = dir.Write(
      "medium/control.xml",
      "<root><init appname=\"Tavo Data\" title=\"Data Setup\"/><init appname=\"second\"/></root>");
  // There are two init elements, and only the first match is read.
  EXPECT_EQ(ReadXmlValue(fs, "/root/init", "appname", path), "Tavo Data");
  // The file was written as medium/control.xml, so this read expects the path lookup to ignore
  // letter case.
  EXPECT_EQ(ReadXmlValue(fs, "/root/init", "title", dir.Sub("MEDIUM/Control.XML")), "Data Setup");
}

TEST_F(XmlAccessTest, ReadXmlValueNeverFails) {
  dir.Write("broken.xml", "<root><init appname=\"x\"></root>");
  const std::string good = dir.Write("control.xml", "<root><init appname=\"x\"/></root>");
  struct Case {
    const char* what;
    std::string xpath;
    const char* attribute;
    std::string path;
  };
  // None of these cases may throw; each must come back as an empty string.
  const std::vector<Case> cases = {
      {"missing file", "/root/init", "appname", dir.Sub("missing.xml")},
      {"empty path", "/root/init", "appname", ""},
      {"ill-formed file", "/root/init", "appname", dir.Sub("broken.xml")},
      {"no match", "/root/other", "appname", good},
      {"invalid expression", "/root/init[", "appname", good},
      {"no attribute name", "/root/init", nullptr, good},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadXmlValue(fs, c.xpath, c.attribute, c.path), "") << c.what;
  }
}

TEST(XmlValueToIntegerTest, ReadsDecimalIntegersAndRejectsTheRest) {
  const std::vector<std::pair<std::string, int32_t>> numbers = {
      {"0", 0}, {"42", 42}, {" 7 ", 7}, {"-12", -12}, {"+5", 5}, {"2147483647", 2147483647}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(XmlValueToInteger(text), value) << text;

  // Each rejected text must throw XmlError with this exact code; returning at all counts as a
  // failure.
  for (const char* text : {"", " ", "abc", "12abc", "1.5", "+-3", "+", "0x10"}) {
    try {
      XmlValueToInteger(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const XmlError& e) {
      EXPECT_EQ(e.Code(), static_cast<int32_t>(0x80020005u)) << text;
    }
  }
  // One past the int32_t maximum overflows, and the test expects XmlError here too.
  EXPECT_THROW(XmlValueToInteger("2147483648"), XmlError);
}

}  // namespace
}  // namespace tavo
