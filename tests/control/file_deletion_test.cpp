/*
 * Tests the file deletion code at two levels. NameList parsing, FileKey and NameMatches are
 * checked as plain functions. ExecDeleteFilesList walks real directory trees in a temporary
 * installation, and DelConfigItem removes cab entries from the product's config.xml. The deletion
 * tests write files under root, make one call, and check which files remain and the lines written
 * to the installation's log. The modes checked for NameMatches are the ones DelConfigItem takes
 * for its two lists.
 */
#include "control/file_deletion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "engine/install_helper.h"
#include "support/installation.h"

namespace tavo {
namespace {

TEST(NameListTest, BuildsSortedUpperCaseEntriesFromLines) {
  // Lines end with LF or CR LF, blank lines are dropped and trailing blanks cut. Entries are
  // upper-cased with '/' turned into '\'. Contains compares the same way, so data/y.mdb finds
  // DATA\Y.MDB. Only the blanks before the first line are skipped, so b.txt keeps its leading
  // blank.
  const NameList list("  \r\n a.txt\r\ndata\\x.mdb\n\n   \nDATA/Y.MDB\n b.txt  \r\n");
  EXPECT_EQ(list.Size(), 4u);
  EXPECT_TRUE(list.Contains("A.TXT"));  // leading blanks of the whole text are skipped
  EXPECT_TRUE(list.Contains("data\\X.mdb"));
  EXPECT_TRUE(list.Contains("DATA\\Y.MDB"));  // written with '/'
  EXPECT_TRUE(list.Contains("data/y.mdb"));
  EXPECT_TRUE(list.Contains(" B.TXT"));  // later lines keep their leading blanks
  EXPECT_FALSE(list.Contains("B.TXT"));
  EXPECT_FALSE(list.Contains("X.MDB"));
}

TEST(NameListTest, BlankTextGivesAnEmptyList) {
  // Whitespace and line ends alone leave no entry.
  EXPECT_TRUE(NameList("").Empty());
  EXPECT_TRUE(NameList(" \r\n\t\n").Empty());
}

// A path, a compare level and the key expected for them.
struct KeyCase {
  const char* path;
  int compareLevel;
  const char* key;
};
// Lets gtest name a failing case by its path and level.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.path << " " << c.compareLevel; }

class FileKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The key is the last compareLevel + 1 components joined by backslashes, so level 1 on
// /p/data/x.mdb gives data\x.mdb. A level beyond the path gives all components, and a negative
// level acts as 0. Empty components from a doubled or leading '/' are not counted.
TEST_P(FileKeyTest, LastComponentsJoinedByBackslash) {
  EXPECT_EQ(FileKey(GetParam().path, GetParam().compareLevel), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileKeyTest,
                         ::testing::Values(KeyCase{"/p/data/x.mdb", 0, "x.mdb"},
                                           KeyCase{"/p/data/x.mdb", 1, "data\\x.mdb"},
                                           KeyCase{"/p/data/x.mdb", 2, "p\\data\\x.mdb"},
                                           KeyCase{"/p/data/x.mdb", 9, "p\\data\\x.mdb"},
                                           KeyCase{"/p/data/x.mdb", -1, "x.mdb"},
                                           KeyCase{"/p//data/x.mdb", 1, "data\\x.mdb"},
                                           KeyCase{"x.mdb", 1, "x.mdb"}));

// A name, one list entry, the mode comparing them and the expected outcome.
struct ModeCase {
  const char* name;
  const char* listName;
  int mode;
  bool matches;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name << " " << c.listName << " " << c.mode;
}

class NameMatchesTest : public ::testing::TestWithParam<ModeCase> {};

// Case is ignored: kNameBegins tests a prefix, kNameEnds a suffix (false for a shorter name),
// kNameEquals the whole name. In pattern mode * takes any run and ? one character over the whole
// name. In hs2*#e? the star covers ._.DE and ? the H, while HS2._.DE#EHDB has two characters too
// many. Mode 0 matches nothing.
TEST_P(NameMatchesTest, ComparesIgnoringCase) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(NameMatches(c.name, c.listName, c.mode), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NameMatchesTest,
    ::testing::Values(ModeCase{"AB1.cab", "ab", kNameBegins, true},
                      ModeCase{"xab.cab", "ab", kNameBegins, false},
                      ModeCase{"x.CAB", ".cab", kNameEnds, true},
                      ModeCase{"ab", "xab", kNameEnds, false},  // shorter than the entry
                      ModeCase{"ABC.CAB", "abc.cab", kNameEquals, true},
                      ModeCase{"ABC.CAB", "abc", kNameEquals, false},
                      ModeCase{"HS2._.DE#EH", "hs2*#e?", kNameMatchesPattern, true},
                      ModeCase{"HS2._.DE#EHDB", "hs2*#e?", kNameMatchesPattern, false},
                      ModeCase{"ab", "ab", 0, false}));

class FileDeletionTest : public ::testing::Test {
 protected:
  std::string Root() const { return install.t.dir.Sub("root"); }
  // Writes x at root/<relative> and returns the file's full path.
  std::string File(const std::string& relative) {
    return install.t.dir.Write("root/" + relative, "x");
  }
  bool Exists(const std::string& relative) const {
    return install.t.fs.FileExists(Root() + "/" + relative);
  }
  // Only the lines written by the walks ("  <dir> ==>...").
  std::vector<std::string> WalkLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : test::Installation::Lines(install.LogText())) {
      if (line.rfind("  ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  test::Installation install;
  // Built from the installation's platform, so every call acts on this temporary tree and its log.
  CInstallHelper helper{install.platform, install.t.ui};
};

TEST_F(FileDeletionTest, BlankMatchListWarnsAndDeletesNothing) {
  File("a.txt");
  // The arguments are roots, match list, delete list, ignore list, then the three numbers logged
  // as ATTR, DEEP and CMPDIRS. A match list of blanks and line ends counts as empty: the call
  // warns, returns 0 and deletes nothing, even with a delete list.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), " \r\n", "A.TXT", "", kDeleteRecursive, 0, 0), 0);
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_EQ(install.LogText(),
            "ExecDeleteFilesList: WARNING empty MatchList (if you wan't to delete all, use '*')\n");
}

TEST_F(FileDeletionTest, StarWithDeleteListDeletesThatNameInEveryCase) {
  File("a.txt");
  File("b.txt");
  File("sub/A.TXT");
  File("sub/deeper/a.Txt");
  // With * as match list only names in the delete list go, compared ignoring case in every
  // directory. So three of four files are deleted and b.txt stays.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*", "A.TXT", "", kDeleteRecursive, 0, 0), 3);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(Exists("sub/A.TXT"));
  EXPECT_FALSE(Exists("sub/deeper/a.Txt"));
  EXPECT_TRUE(Exists("b.txt"));
}

TEST_F(FileDeletionTest, PatternWithIgnoreListDescendsWhateverTheDepth) {
  for (const char* name :
       {"x.log", "keep.log", "x.txt", "s1/y.log", "s1/s2/s3/KEEP.LOG", "s1/s2/s3/z.LOG"}) {
    File(name);
  }
  // Names on the ignore list are kept whatever their case or depth. With the recursive flag the
  // walk reaches s1/s2/s3 though the depth argument is 0.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*.log", "", "keep.log", kDeleteRecursive, 0, 0), 3);
  EXPECT_FALSE(Exists("x.log"));
  EXPECT_FALSE(Exists("s1/y.log"));
  EXPECT_FALSE(Exists("s1/s2/s3/z.LOG"));
  EXPECT_TRUE(Exists("keep.log"));
  EXPECT_TRUE(Exists("s1/s2/s3/KEEP.LOG"));
  EXPECT_TRUE(Exists("x.txt"));
}

TEST_F(FileDeletionTest, WithoutRecursionOnlyTheRootIsWalked) {
  File("x.log");
  File("s1/y.log");
  // Without the recursive flag only the root is walked, even with 5 as depth.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*.log", "", "none", 0, 5, 0), 1);
  EXPECT_TRUE(Exists("s1/y.log"));
}

TEST_F(FileDeletionTest, PatternsWithEitherSeparatorMatchTheFullPath) {
  File("logs/a.log");
  File("other/b.log");
  File("logs/c.log");
  // A pattern holding a separator is matched against the whole path, with '\' and '/' treated
  // alike and case ignored. other/b.log matches neither pattern.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*\\LOGS\\a.log\r\n*/logs/c.*", "", "", 1, 0, 0), 2);
  EXPECT_FALSE(Exists("logs/a.log"));
  EXPECT_FALSE(Exists("logs/c.log"));
  EXPECT_TRUE(Exists("other/b.log"));
}

// A separator inside a set stands for both as well, as a literal one does.
TEST_F(FileDeletionTest, SetsWithEitherSeparatorMatchTheFullPath) {
  File("logs/a.log");
  File("logs/b.log");
  File("logs_c.log");
  // logs_c.log stays: the [\] set accepts either separator but not '_'.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*logs[\\]a.log\r\n*logs[/]b.log\r\n*logs[\\]c.log",
                                       "", "", 1, 0, 0),
            2);
  EXPECT_FALSE(Exists("logs/a.log"));
  EXPECT_FALSE(Exists("logs/b.log"));
  EXPECT_TRUE(Exists("logs_c.log"));
}

TEST_F(FileDeletionTest, CompareLevelOneMatchesParentDirectoryAndName) {
  for (const char* name :
       {"data/x.mdb", "DATA2/x.mdb", "other/x.mdb", "data/sub/x.mdb", "x.mdb", "other/y.mdb"}) {
    File(name);
  }
  // At compare level 1, delete-list entries are matched against parent directory and name, with
  // '/' and '\' alike. The file directly under root has key root\x.mdb and stays, as do
  // DATA2/x.mdb, other/x.mdb and the one in data/sub.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*", "DATA\\X.MDB\r\nother/Y.mdb", "",
                                       kDeleteRecursive, 0, 1),
            2);
  EXPECT_FALSE(Exists("data/x.mdb"));
  EXPECT_FALSE(Exists("other/y.mdb"));
  EXPECT_TRUE(Exists("DATA2/x.mdb"));
  EXPECT_TRUE(Exists("other/x.mdb"));
  EXPECT_TRUE(Exists("data/sub/x.mdb"));
  EXPECT_TRUE(Exists("x.mdb"));
}

TEST_F(FileDeletionTest, TestModeCountsAndLogsWithoutDeleting) {
  File("a.tmp");
  File("b.tmp");
  File("sub/c.tmp");
  EXPECT_EQ(
      helper.ExecDeleteFilesList(Root(), "*.tmp", "", "", kDeleteRecursive | kDeleteTestOnly, 2, 0),
      3);
  EXPECT_TRUE(Exists("a.tmp"));
  EXPECT_TRUE(Exists("sub/c.tmp"));
  EXPECT_EQ(install.LogText(), "ExecDeleteFilesList: ATTR,DEEP,CMPDIRS(1025,2,0) ROOT: " + Root() +
                                   ", MATCH: | *.tmp\n"
                                   "ExecDeleteFilesList: MATCHCOUNT(1), DELCOUNT(0), IGNCOUNT(0)\n"
                                   "  " +
                                   Root() +
                                   "/sub ==>0 errors, 1 deleted Test, not deleted\n"
                                   "  " +
                                   Root() +
                                   " ==>0 errors, 3 deleted Test, not deleted\n"
                                   "ExecDeleteFilesList: 3 Files(s) deleted\n");
}

TEST_F(FileDeletionTest, StarAloneHasNoFilter) {
  File("a.txt");
  // With * in the match list and empty delete and ignore lists there is no filter. The root is
  // logged as an error and nothing goes, although x is also listed.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "x\n*", "", "", kDeleteRecursive, 0, 0), 0);
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_EQ(WalkLines(), std::vector<std::string>{"  " + Root() + " ==>ERROR: no filter"});
}

TEST_F(FileDeletionTest, ReadOnlyFileNeedsForce) {
  const std::string path = File("ro.txt");
  install.t.fs.SetReadOnly(path, true);
  // Without kDeleteForce the read-only file is counted as an error in the root's line and stays;
  // with it, the file is deleted.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*.txt", "", "", 0, 0, 0), 0);
  EXPECT_TRUE(Exists("ro.txt"));
  EXPECT_EQ(WalkLines(), std::vector<std::string>{"  " + Root() + " ==>1 errors, 0 deleted "});

  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*.txt", "", "", kDeleteForce, 0, 0), 1);
  EXPECT_FALSE(Exists("ro.txt"));
}

TEST_F(FileDeletionTest, SeveralRootsAndTheProductDirectoryByDefault) {
  File("a.bak");
  install.t.dir.Write("second/b.bak", "x");
  install.t.dir.Write("product/c.bak", "x");
  // Roots are split at ';', blanks are trimmed and the trailing empty entry is ignored, so the
  // product directory is left alone. Blank roots fall back to the product directory.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root() + " ; " + install.t.dir.Sub("second") + ";", "*.bak",
                                       "", "", 0, 0, 0),
            2);
  EXPECT_FALSE(Exists("a.bak"));
  EXPECT_FALSE(install.t.fs.FileExists(install.t.dir.Sub("second/b.bak")));
  EXPECT_TRUE(install.t.fs.FileExists(install.productDir() + "c.bak"));

  EXPECT_EQ(helper.ExecDeleteFilesList("  ", "*.bak", "", "", 0, 0, 0), 1);
  EXPECT_FALSE(install.t.fs.FileExists(install.productDir() + "c.bak"));
}

// The walk stays inside its roots: a linked directory is neither entered nor
// deleted, whatever it points to; a linked file goes, its target stays.
TEST_F(FileDeletionTest, LinksAreNotFollowed) {
  File("a.tmp");
  const std::string elsewhere = install.t.dir.Write("elsewhere/keep.tmp", "x");
  const std::string target = install.t.dir.Write("elsewhere/target.txt", "x");
  ASSERT_EQ(symlink("../elsewhere", (Root() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", (Root() + "/dir.tmp").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (Root() + "/file.tmp").c_str()), 0);

  // dir.tmp links to a directory and matches the pattern but stays, and link is not entered, so
  // keep.tmp outside survives. file.tmp, a link to a file, is removed while its target remains.
  // The count 2 is a.tmp and file.tmp.
  EXPECT_EQ(helper.ExecDeleteFilesList(Root(), "*.tmp", "", "", kDeleteRecursive, 0, 0), 2);
  EXPECT_FALSE(Exists("a.tmp"));
  EXPECT_FALSE(install.t.fs.FileExists(Root() + "/file.tmp"));
  EXPECT_TRUE(install.t.fs.FileExists(target));
  EXPECT_TRUE(install.t.fs.FileExists(elsewhere));
  EXPECT_TRUE(install.t.fs.DirectoryExists(Root() + "/dir.tmp"));
  EXPECT_EQ(WalkLines(), std::vector<std::string>{"  " + Root() + " ==>0 errors, 2 deleted "});
}

// A link back up the tree and roots that repeat or hold one another: every
// directory is walked once.
TEST_F(FileDeletionTest, EveryDirectoryIsWalkedOnce) {
  File("a.tmp");
  File("sub/b.tmp");
  ASSERT_EQ(symlink("..", (Root() + "/sub/up").c_str()), 0);
  ASSERT_EQ(symlink(Root().c_str(), (Root() + "/loop").c_str()), 0);
  // Test mode keeps the files, so every root list starts from the same tree. A count of 2 each
  // time shows that no file was counted twice through sub/up, loop, a repeated root or a root
  // inside another.
  const int flags = kDeleteRecursive | kDeleteTestOnly;
  const std::string roots[] = {Root(), Root() + ";" + Root(), Root() + ";" + Root() + "/sub",
                               Root() + "/sub;" + Root()};
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    EXPECT_EQ(helper.ExecDeleteFilesList(root, "*.tmp", "", "", flags, 0, 0), 2);
  }
  EXPECT_TRUE(Exists("a.tmp"));
  EXPECT_TRUE(Exists("sub/b.tmp"));
}

class DelConfigItemTest : public FileDeletionTest {
 protected:
  std::string ConfigPath() const { return install.productDir() + "config.xml"; }
  // Writes config.xml with one cab element per name under cabfiles.
  void WriteEntries(std::initializer_list<const char*> names) {
    std::string text = "<root><cabfiles>";
    for (const char* name : names)
      text += std::string("<cab name=\"") + name + "\" version=\"1\"/>";
    install.t.dir.Write("product/config.xml", text + "</cabfiles></root>");
  }
  // Reads back the names of all cab elements in document order, nested ones included.
  std::vector<std::string> Entries() const {
    pugi::xml_document document;
    document.load_string(test::TempDir::Read(ConfigPath()).c_str());
    std::vector<std::string> names;
    for (const pugi::xpath_node& cab : document.select_nodes("//cab")) {
      names.push_back(cab.node().attribute("name").value());
    }
    return names;
  }
};

TEST_F(DelConfigItemTest, BeginModeRemovesEntriesStartingWithTheName) {
  WriteEntries({"AB1.cab", "xab.cab", "abc.cab"});
  // The arguments are the names to delete, the names to ignore, then the mode for each list.
  // kNameBegins removes AB1.cab and abc.cab, ignoring case. An empty ignore list is logged as
  // null.
  EXPECT_EQ(helper.DelConfigItem("ab", "", kNameBegins, kNameBegins), 2);
  EXPECT_EQ(Entries(), std::vector<std::string>{"xab.cab"});
  EXPECT_EQ(install.LogText(), "DelConfigItem: DEL(ab), IGN(null) ==>OK\n");
}

TEST_F(DelConfigItemTest, EndModeAndAnIgnoreNameThatAlsoMatches) {
  WriteEntries({"A.CAB", "b.cab", "c.txt", "KEEP.cab"});
  // Both lists are split at ';' and trimmed. A.CAB and b.cab end with .cab. KEEP.cab does too, but
  // it begins with an ignore name and stays. The log shows the delete list trimmed and the ignore
  // list as given.
  EXPECT_EQ(helper.DelConfigItem(" .cab", "x; keep ;", kNameEnds, kNameBegins), 2);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"c.txt", "KEEP.cab"}));
  EXPECT_EQ(install.LogText(), "DelConfigItem: DEL(.cab), IGN(x; keep ;) ==>OK\n");
}

TEST_F(DelConfigItemTest, ExactAndPatternModes) {
  WriteEntries({"HS2._.DE#EH", "HS2._.DE#EHDB", "WI._.DE.CAB", "WI._.DE.CAB2"});
  // In pattern mode '.' is a plain character and the whole name must match, so the entries with
  // extra characters stay. The equals call then finds none of its names, whose exact forms are
  // gone, and the last call removes WI._.DE.CAB2.
  EXPECT_EQ(helper.DelConfigItem("hs2*#eh;wi._.de.cab", "", kNameMatchesPattern, kNameBegins), 2);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"HS2._.DE#EHDB", "WI._.DE.CAB2"}));
  EXPECT_EQ(helper.DelConfigItem("wi._.de.cab;HS2._.DE#EH", "", kNameEquals, kNameBegins), 0);
  EXPECT_EQ(helper.DelConfigItem("wi._.de.cab2", "", kNameEquals, kNameBegins), 1);
  EXPECT_EQ(Entries(), std::vector<std::string>{"HS2._.DE#EHDB"});
}

TEST_F(DelConfigItemTest, MissingFileIsNotCreated) {
  // Without config.xml nothing is deleted and no file is written, yet the call still logs OK.
  EXPECT_EQ(helper.DelConfigItem("ab", "", kNameBegins, kNameBegins), 0);
  EXPECT_FALSE(install.t.fs.FileExists(ConfigPath()));
  EXPECT_EQ(install.LogText(), "DelConfigItem: DEL(ab), IGN(null) ==>OK\n");
}

TEST_F(DelConfigItemTest, NothingToDelete) {
  WriteEntries({"AB"});
  // A blank delete list is logged as null, and the call ends with nothing to delete.
  EXPECT_EQ(helper.DelConfigItem(" \r\n", "AB", kNameBegins, kNameBegins), 0);
  EXPECT_EQ(Entries(), std::vector<std::string>{"AB"});
  EXPECT_EQ(install.LogText(), "DelConfigItem: DEL(null), IGN(AB) ==>OK, nothing to delete\n");
}

TEST_F(DelConfigItemTest, NestedEntriesGoWithTheirParent) {
  install.t.dir.Write("product/config.xml",
                      "<root><cabfiles><cab name=\"A1\"><cab name=\"A2\"/></cab>"
                      "<cab name=\"B\"/></cabfiles></root>");
  // A1 matches and is removed together with the A2 inside it, and both count. The rest of the file
  // is written back unchanged.
  EXPECT_EQ(helper.DelConfigItem("a", "", kNameBegins, kNameBegins), 2);
  EXPECT_EQ(test::TempDir::Read(ConfigPath()),
            "<root><cabfiles><cab name=\"B\"/></cabfiles></root>");
}

TEST_F(DelConfigItemTest, UnwritableFileLogsError) {
  WriteEntries({"AB"});
  install.t.fs.SetReadOnly(ConfigPath(), true);
  // The count of matched entries is returned although saving fails. The file keeps AB and the log
  // line ends in ERROR.
  EXPECT_EQ(helper.DelConfigItem("ab", "", kNameBegins, kNameBegins), 1);
  install.t.fs.SetReadOnly(ConfigPath(), false);
  EXPECT_EQ(Entries(), std::vector<std::string>{"AB"});
  EXPECT_EQ(install.LogText(), "DelConfigItem: DEL(ab), IGN(null) ==>ERROR\n");
}

}  // namespace
}  // namespace tavo
