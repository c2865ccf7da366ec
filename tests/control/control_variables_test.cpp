/*
 * Tests how the control file's vars element becomes script assignments and what value each
 * variable type gives a script. Each test writes a control file and opens the fixture's control on
 * it. It then either reads the assignment text from GetVariableAssignments or runs that text
 * through GetScriptResult with an expression. Registry values and files that a variable reads are
 * set up in the fixture's installation before the control is opened. The file-list tests walk a
 * small tree that FileListTest's constructor writes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "control/control_fixture.h"
#include "control/control_xml.h"

namespace tavo {
namespace {

// Fixture with helpers that write vars, read back what a script sees, and set registry values.
class ControlVariablesTest : public test::ControlFixture {
 protected:
  // Opens a control file whose vars element holds `vars`.
  CControlXml& OpenWithVars(const std::string& vars) {
    WriteControl("control.xml", "<root><vars>" + vars + "</vars></root>");
    return Open();
  }

  // The value a script sees after the assignments of `names`.
  std::string SeenByScript(const std::string& names, const std::string& expression) {
    // The assignment text is passed as the script definitions, so the expression sees each named
    // variable. With false, a failed evaluation gives "0" rather than an empty text, as the
    // control file tests show.
    return control->GetScriptResult(control->GetVariableAssignments(names), expression, false);
  }

  void SetRegistry(const std::string& key, const std::string& name, RegType type,
                   const std::vector<uint8_t>& data) {
    // Variables naming HKLM\<key>\<name> read back the values written here. The key is created in
    // the 32-bit view.
    install.t.registry->CreateKey(key, reg_access::kAllAccess, RegView::k32)
        ->SetValue(name, type, data);
  }

  // Splits a CR LF separated list and sorts it, so the checks do not depend on the order in which
  // the walk reports files. Each entry, the last one included, is expected to end with CR LF, as
  // GetFileList's lists do.
  static std::vector<std::string> SortedLines(const std::string& list) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < list.size();) {
      const size_t end = list.find("\r\n", start);
      lines.push_back(list.substr(start, end - start));
      start = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// Commas and semicolons both separate names and the blanks around them are dropped. An empty name
// between two separators is skipped. Each assignment ends with ;\r\n, in the order the names were
// given, and blank or empty input gives no text.
TEST_F(ControlVariablesTest, NamesAreSplitTrimmedAndKeptInOrder) {
  OpenWithVars("<var name='a'>A</var><var name='b'>B</var><var name='c'>C</var>");
  EXPECT_EQ(control->GetVariableAssignments(" a, b;;c "), "a=\"A\";\r\nb=\"B\";\r\nc=\"C\";\r\n");
  EXPECT_EQ(control->GetVariableAssignments(" \t "), "");
  EXPECT_EQ(control->GetVariableAssignments(""), "");
}

// A name with no var element is assigned null, not an empty string. A true result comes back as
// "-1" from GetScriptResult.
TEST_F(ControlVariablesTest, AnUnknownVariableIsNull) {
  OpenWithVars("<var name='a'>A</var>");
  EXPECT_EQ(control->GetVariableAssignments("missing"), "missing=null;\r\n");
  EXPECT_EQ(SeenByScript("missing", "missing === null"), "-1");
}

TEST_F(ControlVariablesTest, ANameWithAnApostropheIsLookedUpLikeAnyOther) {
  OpenWithVars("<var name=\"it's\">value</var>");
  EXPECT_EQ(control->GetVariableAssignments("it's"), "it's=\"value\";\r\n");
}

// With typ='other' the CDATA text is taken as a plain value. Quotes and backslashes are escaped,
// so the script gets the text back with only its line ends changed.
TEST_F(ControlVariablesTest, TextValuesAreEscapedLiterals) {
  OpenWithVars("<var name='t' typ='other'><![CDATA[a\"b\\c\r\nd\re\nf]]></var>");
  // Line ends are unified to CR LF before the value is written.
  EXPECT_EQ(control->GetVariableAssignments("t"), "t=\"a\\\"b\\\\c\\r\\nd\\r\\ne\\r\\nf\";\r\n");
  EXPECT_EQ(SeenByScript("t", "t"), "a\"b\\c\r\nd\r\ne\r\nf");
}

TEST_F(ControlVariablesTest, UnicodeLineSeparatorsStayInsideTheLiteral) {
  OpenWithVars("<var name='u'>x\u2028y\u2029z</var>");
  EXPECT_EQ(control->GetVariableAssignments("u"), "u=\"x\\u2028y\\u2029z\";\r\n");
  EXPECT_EQ(SeenByScript("u", "u"), "x\u2028y\u2029z");
}

// The type name is matched without regard to case, and the text is a script expression. The XML
// holds data\\\\sub//x.mdb inside a JS literal, which the script reads as data\\sub//x.mdb. Each
// run of separators then collapses to one '/', giving data/sub/x.mdb under the product directory.
TEST_F(ControlVariablesTest, FileNameIsTheNormalisedExpressionResult) {
  OpenWithVars(
      "<var name='f' typ='FileName'>tavoRoot + 'data\\\\\\\\sub//x.mdb'</var>"
      "<var name='bad' typ='FILENAME'>nosuchname</var>");
  EXPECT_EQ(SeenByScript("f", "f"), install.productDir() + "data/sub/x.mdb");
  // A failing expression gives an empty value.
  EXPECT_EQ(control->GetVariableAssignments("bad"), "bad=\"\";\r\n");
}

TEST_F(ControlVariablesTest, FileContentAsEightBitCharacters) {
  // Eight bytes are written, and the zero byte ends what is read, so "rest" never reaches the
  // value.
  install.t.dir.Write("product/latin.txt", std::string("A\xE4\n\0rest", 8));
  // With 8bit as its own entry in the comma-separated attr, each byte becomes one character. So
  // 0xE4 becomes character 228, written in UTF-8 in the literal, and the newline is escaped as \n.
  OpenWithVars("<var name='c' typ='FILECONTENT' attr='x,8bit'>tavoRoot + 'latin.txt'</var>");
  EXPECT_EQ(control->GetVariableAssignments("c"), "c=\"A\xC3\xA4\\n\";\r\n");
  EXPECT_EQ(SeenByScript("c", "c.charCodeAt(1)"), "228");
}

TEST_F(ControlVariablesTest, FileContentAsUtf16) {
  // Byte-order mark, "Hi", a zero character, then text that is not read; odd last byte.
  install.t.dir.Write("product/wide.txt", std::string("\xFF\xFEH\0i\0\0\0Z\0!", 11));
  // Five bytes: O and K as UTF-16 units, then a last byte with no partner, which is dropped.
  install.t.dir.Write("product/odd.txt", std::string("O\0K\0!", 5));
  // 8bitx is not the 8bit entry, so wide.txt is read as UTF-16. The byte-order mark stays in the
  // value and shows as its UTF-8 bytes, and the zero character ends the text after Hi. A missing
  // file gives an empty value.
  OpenWithVars(
      "<var name='w' typ='filecontent' attr='8bitx'>tavoRoot + 'wide.txt'</var>"
      "<var name='o' typ='FILECONTENT'>tavoRoot + 'odd.txt'</var>"
      "<var name='m' typ='FILECONTENT'>tavoRoot + 'missing.txt'</var>");
  EXPECT_EQ(control->GetVariableAssignments("w,o,m"),
            "w=\"\xEF\xBB\xBFHi\";\r\no=\"OK\";\r\nm=\"\";\r\n");
}

// The value name is the text after the last backslash, so a trailing backslash reads the key's
// default value. The DWORD under REGSTRING, a text of 2048 characters and a bare hive name all
// give an empty value, while 2047 characters fit.
TEST_F(ControlVariablesTest, RegistryStrings) {
  SetRegistry("Software\\X", "Path", RegType::kString, RegStringData("C:\\dir\\\"q\""));
  SetRegistry("Software\\X", "", RegType::kExpandString, RegStringData("%TEMP%\\x"));
  SetRegistry("Software\\X", "Long", RegType::kString, RegStringData(std::string(2048, 'x')));
  SetRegistry("Software\\X", "Fits", RegType::kString, RegStringData(std::string(2047, 'y')));
  SetRegistry("Software\\X", "Number", RegType::kDword, RegDwordData(5));
  OpenWithVars(
      "<var name='p' typ='REGSTRING'>HKLM\\Software\\X\\Path</var>"
      "<var name='d' typ='REGSTRING'>HKLM\\Software\\X\\</var>"
      "<var name='l' typ='REGSTRING'>HKLM\\Software\\X\\Long</var>"
      "<var name='f' typ='REGSTRING'>HKLM\\Software\\X\\Fits</var>"
      "<var name='n' typ='REGSTRING'>HKLM\\Software\\X\\Number</var>"
      "<var name='s' typ='REGSTRING'>HKLM</var>");

  EXPECT_EQ(SeenByScript("p", "p"), "C:\\dir\\\"q\"");
  EXPECT_EQ(SeenByScript("d", "d"), "%TEMP%\\x");  // not expanded
  EXPECT_EQ(control->GetVariableAssignments("l,n,s"), "l=\"\";\r\nn=\"\";\r\ns=\"\";\r\n");
  EXPECT_EQ(SeenByScript("f", "f.length"), "2047");
}

// Reading from a key that does not exist gives an empty value, and the key itself exists
// afterwards.
TEST_F(ControlVariablesTest, AMissingRegistryKeyIsLeftCreated) {
  OpenWithVars("<var name='r' typ='REGSTRING'>HKLM\\Software\\New\\Value</var>");
  EXPECT_EQ(control->GetVariableAssignments("r"), "r=\"\";\r\n");
  EXPECT_NE(install.t.registry->OpenKey("Software\\New", reg_access::kRead, RegView::k32),
            nullptr);
}

// The DWORD is written as a signed decimal, so 0xFFFFFFFF shows as -1. A string value or a missing
// value gives "0", while text with no backslash names no key and value and gives an empty value.
TEST_F(ControlVariablesTest, RegistryNumbers) {
  SetRegistry("Software\\X", "Count", RegType::kDword, RegDwordData(5));
  SetRegistry("Software\\X", "All", RegType::kDword, RegDwordData(0xFFFFFFFF));
  SetRegistry("Software\\X", "Text", RegType::kString, RegStringData("7"));
  OpenWithVars(
      "<var name='c' typ='REGDWORD'>HKLM\\Software\\X\\Count</var>"
      "<var name='a' typ='REGDWORD'>HKLM\\Software\\X\\All</var>"
      "<var name='t' typ='REGDWORD'>HKLM\\Software\\X\\Text</var>"
      "<var name='m' typ='REGDWORD'>HKLM\\Software\\X\\Missing</var>"
      "<var name='s' typ='REGDWORD'>nobackslash</var>");
  EXPECT_EQ(control->GetVariableAssignments("c;a;t;m;s"),
            "c=\"5\";\r\na=\"-1\";\r\nt=\"0\";\r\nm=\"0\";\r\ns=\"\";\r\n");
}

class FileListTest : public ControlVariablesTest {
 protected:
  // Writes four files, one of them two directories down, so depths 0, 1 and beyond reach different
  // sets.
  FileListTest() {
    for (const char* file : {"root/a.log", "root/b.txt", "root/sub/c.log", "root/sub/deeper/d.log"}) {
      install.t.dir.Write(file, "x");
    }
    root = install.t.dir.Sub("root");
  }
  std::string root;
};

// Depth 0 stays in the root, and 1 adds sub but not sub/deeper. Patterns are split at ';' and
// trimmed, and an empty pattern list takes every file. A pattern with backslashes is matched
// against the whole path though the paths use '/'. A root that does not exist gives an empty list.
TEST_F(FileListTest, DepthLimitsTheWalk) {
  OpenWithVars("");
  EXPECT_EQ(SortedLines(control->GetFileList(root, "*.log", 1)),
            (std::vector<std::string>{root + "/a.log", root + "/sub/c.log"}));
  EXPECT_EQ(SortedLines(control->GetFileList(root, " *.log ; ", 0)),
            (std::vector<std::string>{root + "/a.log"}));
  EXPECT_EQ(SortedLines(control->GetFileList(root, "", 5)),
            (std::vector<std::string>{root + "/a.log", root + "/b.txt", root + "/sub/c.log",
                                      root + "/sub/deeper/d.log"}));
  EXPECT_EQ(SortedLines(control->GetFileList(root, "*\\sub\\*;*.txt", 1)),
            (std::vector<std::string>{root + "/b.txt", root + "/sub/c.log"}));
  EXPECT_EQ(control->GetFileList(root + "/none", "", 1), "");
}

// However deep it may go, the list stays inside its root and names each file once.
TEST_F(FileListTest, LinksAreNotFollowed) {
  install.t.dir.Write("elsewhere/e.log", "x");
  // Adds a link to a directory outside the root, a link from sub back up, and a link to a file.
  // Only the file link appears, once, as an entry under sub.
  ASSERT_EQ(symlink("../elsewhere", (root + "/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (root + "/sub/up").c_str()), 0);
  ASSERT_EQ(symlink((root + "/a.log").c_str(), (root + "/sub/linked.log").c_str()), 0);
  OpenWithVars("");
  EXPECT_EQ(SortedLines(control->GetFileList(root, "*.log", 100)),
            (std::vector<std::string>{root + "/a.log", root + "/sub/c.log",
                                      root + "/sub/deeper/d.log", root + "/sub/linked.log"}));
}

// maxDeep sets the depth and jsRootExpr is a script expression giving the root. Without maxDeep
// only the root is listed. A trailing '/' on the root does not double the separator, and the list
// ends with CR LF.
TEST_F(FileListTest, AFileListVariable) {
  OpenWithVars(
      "<var name='logs' typ='FILELIST' maxDeep='1' jsRootExpr=\"'" + root + "'\">*.log</var>"
      "<var name='flat' typ='FILELIST' jsRootExpr=\"'" + root + "/'\">*.log</var>");
  EXPECT_EQ(SortedLines(SeenByScript("logs", "logs")),
            (std::vector<std::string>{root + "/a.log", root + "/sub/c.log"}));
  EXPECT_EQ(SeenByScript("flat", "flat"), root + "/a.log\r\n");
}

}  // namespace
}  // namespace tavo
