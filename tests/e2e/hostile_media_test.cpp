// Silent runs of tavo-datasetup on damaged and hostile media: each ends with its
// result and log text, writes nothing outside the product directory, and never
// crashes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/cabinet_bytes.h"
#include "support/cabinet_packing.h"
#include "support/stored_installation.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;  // name in cabinet, content

// Name of the single cabinet that kList lists and that MakeCabinet uses when no name is given.
constexpr const char* kCabinet = "KDS.A.DE.CAB";
constexpr const char* kList =
    R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01"/></setup>)";
// Minimal control file with only an init element of version 35, so the run has no extra stage
// commands or item scripts.
constexpr const char* kControl = R"(<root><init version="35" title="Data update"/></root>)";

// Everything below `root` as "path kind mode content", links not followed.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  // recursive_directory_iterator by default does not descend into linked directories, so a link to
  // outside_ shows as one link line and its target's content is not listed twice.
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    const stdfs::path& path = it->path();
    struct stat st {};
    // lstat rather than stat, so a link reports its own type and not its target's; if lstat fails,
    // st stays zeroed and the mode prints as 0.
    lstat(path.c_str(), &st);
    // The whole st_mode goes out as a decimal number, so both a changed file type and a changed
    // permission, such as readonly.txt losing its 0444, alter the line.
    std::string line = stdfs::relative(path, root).string() + " " + std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) line += " -> " + stdfs::read_symlink(path).string();
    if (S_ISREG(st.st_mode)) line += " " + TempDir::Read(path.string());
    out.push_back(line);
  }
  // Directory iteration order is unspecified, so the lines are sorted to compare two snapshots
  // equal when nothing changed.
  std::sort(out.begin(), out.end());
  return out;
}

// The using declarations make the base's protected members public, so the free row functions that
// take a HostileMediaTest& can build their medium and product directory.
class HostileMediaTest : public test::StoredInstallationTest {
 public:
  // The rows of the table prepare their medium and product directory themselves.
  using StoredInstallationTest::dir_;
  using StoredInstallationTest::medium_;
  using StoredInstallationTest::product_;

  // Builds the directory the program must never touch: a plain file, a read-only file and an empty
  // directory, which the rows then link to from inside the product.
  HostileMediaTest() {
    outside_ = dir_.Sub("outside");
    dir_.Write("outside/secret.txt", "secret");
    dir_.Write("outside/readonly.txt", "read only");
    chmod((outside_ + "/readonly.txt").c_str(), 0444);
    stdfs::create_directories(outside_ + "/dir");
  }

  // Packs `files` with gcab into the medium under `name`.
  std::string MakeCabinet(const Files& files, const std::string& name = kCabinet) {
    // Each cabinet gets a fresh source directory, cabsrc/1, cabsrc/2 and so on, so two cabinets
    // packed in one test never share leftover files.
    const std::string source = dir_.Sub("cabsrc/" + std::to_string(++cabinets_));
    // EXPECT rather than ASSERT: a packing failure is reported, but the row still runs and its
    // other checks still report.
    EXPECT_TRUE(test::PackCabinet(source, medium_ + "/" + name, files)) << name;
    return medium_ + "/" + name;
  }

  // A plain medium: one cabinet of two files, its list and a control file.
  void PlainMedium() {
    MakeCabinet({{"data/a.txt", "new a"}, {"data/b.txt", "new b"}});
    dir_.Write("medium/setup.xml", kList);
    dir_.Write("medium/control.xml", kControl);
  }

  // A medium whose cabinet holds "data\a.txt" and one entry stored as `name`.
  void EntryNamed(const std::string& name) {
    // The placeholder has as many bytes as `name`. For "C:evil.txt" (10 bytes) it is "zzzzzz.txt"
    // (6 + 4). gcab packs that ordinary name, and PatchEntry then swaps in the hostile one of
    // equal length. `name` needs at least four characters.
    const std::string placeholder = std::string(name.size() - 4, 'z') + ".txt";
    const std::string cabinet = MakeCabinet({{"data/a.txt", "new a"}, {placeholder, "evil"}});
    test::PatchEntry(cabinet, placeholder, name);
    dir_.Write("medium/setup.xml", kList);
    dir_.Write("medium/control.xml", kControl);
  }

  // Reads the packed cabinet whole, lets `damage` edit the bytes and writes them back under the
  // same name. A cabinet must already exist, so rows call PlainMedium first.
  void DamageCabinet(const std::function<void(std::string&)>& damage) {
    const std::string cabinet = medium_ + "/" + kCabinet;
    std::string bytes = TempDir::Read(cabinet);
    damage(bytes);
    test::ReplaceContent(cabinet, bytes);
  }

  // Everything of the test's directory that the program has no business touching.
  std::vector<std::string> Outside() const {
    std::vector<std::string> tree = Tree(outside_);
    for (const auto& entry : stdfs::directory_iterator(dir_.path())) {
      if (entry.path().filename() == "stderr.txt") continue;  // the run's own output
      tree.push_back("top " + entry.path().filename().string());
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }

  // The program leaves its result text in the medium directory, and rows compare it through
  // ResultMatches.
  std::string ResultText() const { return TempDir::Read(medium_ + "/_dropserrortext.txt"); }

  std::string outside_;
  int cabinets_ = 0;
};

// One row of the table: how to prepare the run, and everything the run must end with.
struct Row {
  const char* name;
  std::function<void(HostileMediaTest&)> make;
  // Expected exit status: 0 for success, 4 for a refused or damaged cabinet, 2 for a cancelled
  // disk prompt.
  int status;
  // The result file's text; a trailing '*' compares only the text before it.
  std::string result;
  // Searched with find, so an empty text matches any log and checks nothing.
  std::string logText;                        // a text the setup log holds
  Files productFiles;                         // files of the product directory and their content
  std::vector<std::string> absentFiles = {};  // of the product directory
};

// gtest prints a parameter through PrintTo, so a failure names the row instead of dumping the
// struct's bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

bool ResultMatches(const std::string& expected, const std::string& actual) {
  // A trailing '*' turns the comparison into a prefix test. "error[damaged cabinet '*" accepts any
  // text starting with "error[damaged cabinet '", whatever path follows. An empty expected text
  // compares exactly.
  if (!expected.empty() && expected.back() == '*') {
    // rfind with start position 0 can only match at offset 0, so this is true exactly when actual
    // begins with the prefix.
    return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
  }
  return actual == expected;
}

class HostileMediaRun : public HostileMediaTest, public ::testing::WithParamInterface<Row> {};

TEST_P(HostileMediaRun, EndsWithItsResultAndWritesNothingOutside) {
  const Row& row = GetParam();
  // The snapshot comes after `make`, so links and files the row placed outside are part of
  // `before`, and only the run's own changes can differ.
  row.make(*this);
  const std::vector<std::string> before = Outside();
  // /S and /D are passed, followed by the medium directory, so no dialog can hold the run.
  const test::ProgramResult run = Run({"/S", "/D", medium_});
  // A crash or a sanitizer report leaves no exit status or a trace on standard error.
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_TRUE(ResultMatches(row.result, ResultText())) << ResultText();
  // The expected text goes first in the failure message, then the whole log.
  EXPECT_NE(Log().find(row.logText), std::string::npos) << row.logText << "\n" << Log();
  for (const auto& [file, content] : row.productFiles) {
    EXPECT_EQ(TempDir::Read(product_ + "/" + file), content) << file;
  }
  for (const std::string& file : row.absentFiles) {
    EXPECT_FALSE(Exists(product_ + "/" + file)) << file;
  }
  // This check catches writes through links: secret.txt or readonly.txt changing content or mode,
  // or a new file such as outside/shell or outside/abs.txt appearing.
  EXPECT_EQ(Outside(), before);
}

// Expected result text for a cabinet refused because of one entry's name; the name appears exactly
// as stored.
std::string Unsafe(const std::string& name) {
  return "error[unsafe file name in cabinet: " + name + "]: reboot=false";
}

// The product contents expected after PlainMedium's cabinet is extracted.
const Files kNewFiles = {{"data/a.txt", "new a"}, {"data/b.txt", "new b"}};
constexpr const char* kOk = "ok: reboot=false";
constexpr const char* kExtracted = "KDS.A.DE.CAB<_OK";

// Parent directories are created first, since rows link into product subdirectories that may not
// exist yet.
void Link(const std::string& target, const std::string& link) {
  stdfs::create_directories(stdfs::path(link).parent_path());
  stdfs::create_symlink(target, link);
}

// A medium whose cabinet file "data\a.txt" finds something else than a file at its
// place in the product: `make` makes it at the path.
void SpecialAtTarget(HostileMediaTest& t, const std::function<bool(const std::string&)>& make) {
  // `make` gets product/data/a.txt and returns whether it created the node there, so the run meets
  // it when extracting the cabinet's first file.
  t.PlainMedium();
  stdfs::create_directories(t.product_ + "/data");
  ASSERT_TRUE(make(t.product_ + "/data/a.txt"));
}

// A character device where the system lets the test make one, a socket elsewhere.
bool MakeDeviceOrSocket(const std::string& path) {
  // mknod of a character device usually needs privileges; when it fails, a Unix socket is bound at
  // the path instead, which is likewise neither a file nor a directory.
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return true;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof sun_path - 1 bytes are copied into the zeroed address, so the path stays
  // terminated; a longer path would be cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor leaves the socket's file at the path, which is all the row needs.
  close(fd);
  return made;
}

// The cabinet is refused as a whole: not even its harmless file is written.
const std::vector<std::string> kRefusedCabinetFiles = {"data/a.txt"};

// A list and a control file that both name a cabinet holding both quote characters.
void QuotedNames(HostileMediaTest& t) {
  // The cabinet name holds '#', an apostrophe and a double quote. setup.xml escapes them as &apos;
  // and &quot;, and the item script returns 1 only if the name contains '"' after its first
  // character.
  const std::string name = "KDS.A.DE#Q'U\"OTE.CAB";
  t.MakeCabinet({{"data/a.txt", "new a"}, {"data/b.txt", "new b"}}, name);
  t.dir_.Write(
      "medium/setup.xml",
      "<setup><cab name=\"KDS.A.DE#Q&apos;U&quot;OTE.CAB\" disk=\"1\" version=\"2010-01-01\">"
      "<f name=\"data\\a&apos;&quot;.txt\" size=\"5\"/></cab></setup>");
  t.dir_.Write(
      "medium/control.xml",
      "<root><init version=\"35\" title=\"a ' and a &quot;\"/>"
      "<item filefilter=\"*'*\"><![CDATA[function test(n){return n.indexOf('\"')>0?1:0;}]]>"
      "</item></root>");
}

// Each row's name becomes its test's name through the generator at the end, so names must be
// unique and made only of letters, digits and underscores.
const Row kRows[] = {
    {"ClimbingWithBackslashes",
     [](HostileMediaTest& t) { t.EntryNamed("..\\outside\\evil.txt"); },
     4,
     Unsafe("..\\outside\\evil.txt"),
     "unsafe file name in cabinet: ..\\outside\\evil.txt",
     {},
     kRefusedCabinetFiles},
    {"ClimbingWithSlashes",
     [](HostileMediaTest& t) { t.EntryNamed("../outside/evil.txt"); },
     4,
     Unsafe("../outside/evil.txt"),
     "unsafe file name in cabinet: ../outside/evil.txt",
     {},
     kRefusedCabinetFiles},
    {"ClimbingFromBelow",
     [](HostileMediaTest& t) { t.EntryNamed("data\\..\\..\\outside\\evil.txt"); },
     4,
     Unsafe("data\\..\\..\\outside\\evil.txt"),
     "unsafe file name in cabinet: data\\..\\..\\outside\\evil.txt",
     {},
     kRefusedCabinetFiles},
    {"DriveLetter",
     [](HostileMediaTest& t) { t.EntryNamed("C:\\outside\\evil.txt"); },
     4,
     Unsafe("C:\\outside\\evil.txt"),
     "unsafe file name in cabinet: C:\\outside\\evil.txt",
     {},
     kRefusedCabinetFiles},
    {"DriveRelative",
     [](HostileMediaTest& t) { t.EntryNamed("C:evil.txt"); },
     4,
     Unsafe("C:evil.txt"),
     "unsafe file name in cabinet: C:evil.txt",
     {},
     kRefusedCabinetFiles},
    {"AbsolutePath",
     [](HostileMediaTest& t) { t.EntryNamed(t.outside_ + "/abs.txt"); },
     4,
     "error[unsafe file name in cabinet: /*",
     "unsafe file name in cabinet: /",
     {},
     kRefusedCabinetFiles},
    {"TargetLinkedToAFileOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Expected: success, with product/data/a.txt reading "new a" while secret.txt still reads
       // "secret", so the link was not written through.
       Link(t.outside_ + "/secret.txt", t.product_ + "/data/a.txt");
     },
     0, kOk, kExtracted, kNewFiles},
    {"TargetLinkedToAReadOnlyFileOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // The target is mode 0444, and Tree records that mode, so neither its content nor its
       // permissions may change.
       Link(t.outside_ + "/readonly.txt", t.product_ + "/data/a.txt");
     },
     0, kOk, kExtracted, kNewFiles},
    {"TargetLinkedToNothing",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // A dangling link: the run must not create missing.txt outside through it.
       Link(t.outside_ + "/missing.txt", t.product_ + "/data/a.txt");
     },
     0, kOk, kExtracted, kNewFiles},
    {"TargetDirectoryLinkedOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // The whole data directory points outside; the run refuses it, with a result beginning
       // "error[link in the product directory, not followed: ".
       Link(t.outside_ + "/dir", t.product_ + "/data");
     },
     4,
     "error[link in the product directory, not followed: *",
     "KDS.A.DE.CAB<_ERROR",
     {}},
    {"TargetDirectoryLinkedOutsideAndClimbedBackInto",
     [](HostileMediaTest& t) {
       // The only entry is stored as data/x/../a.txt, so it passes through the linked data/x
       // unless the name is folded first.
       t.MakeCabinet({{"data/x/../a.txt", "new a"}});
       t.dir_.Write("medium/setup.xml", kList);
       t.dir_.Write("medium/control.xml", kControl);
       Link(t.outside_ + "/dir", t.product_ + "/data/x");
     },
     // The name is folded before any directory is looked up: the link is never met.
     0,
     kOk,
     kExtracted,
     {{"data/a.txt", "new a"}}},
    {"DeletionBesideADirectoryLinkedOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       t.dir_.Write("product/old.txt", "old");
       // The linked directory holds two .txt files that match the recursive '*.txt' deletion;
       // Outside() proves the deletion did not descend into the link.
       Link(t.outside_, t.product_ + "/linked");
       // Replaces PlainMedium's control file with one whose preinstall stage deletes *.txt files
       // recursively from the product root.
       t.dir_.Write("medium/control.xml",
                    "<root><init version=\"35\"/><preinstall><EXECDELFILESLIST "
                    "jsRootExpr=\"tavoRoot\" jsMatchExpr=\"'*.txt'\" recursion=\"on\"/>"
                    "</preinstall></root>");
     },
     0,
     kOk,
     "ExecDeleteFilesList: ATTR,DEEP,CMPDIRS(3,0,0) ROOT: ",
     {{"old.txt", ""}, {"data/a.txt", "new a"}}},
    {"FifoAtACabinetFilesPlace",
     [](HostileMediaTest& t) {
       // A FIFO at the target; the run ends with "not a regular file", and data/b.txt is not
       // written either.
       SpecialAtTarget(t, [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; });
     },
     4,
     "error[not a regular file: *",
     "KDS.A.DE.CAB<_ERROR",
     {},
     {"data/b.txt"}},
    {"DeviceAtACabinetFilesPlace",
     [](HostileMediaTest& t) { SpecialAtTarget(t, MakeDeviceOrSocket); },
     4,
     "error[not a regular file: *",
     "KDS.A.DE.CAB<_ERROR",
     {},
     {"data/b.txt"}},
    {"LogDirectoryLinkedOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // create_symlink fails on an existing path, so the product's Log directory is removed
       // before linking it outside.
       stdfs::remove_all(t.product_ + "/Log");
       Link(t.outside_ + "/dir", t.product_ + "/Log");
     },
     0, kOk, "", kNewFiles},
    {"LogFileLinkedOutside",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // The log file itself points to secret.txt; empty logText skips the log check, and
       // Outside() proves secret.txt kept its text.
       Link(t.outside_ + "/secret.txt", t.product_ + "/Log/TavoDataLog.log");
     },
     0, kOk, "", kNewFiles},
    {"TruncatedCabinet",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Drops the last 10 bytes, cutting into the end of the cabinet.
       t.DamageCabinet([](std::string& bytes) { bytes.resize(bytes.size() - 10); });
     },
     4,
     "error[damaged cabinet '*",
     "KDS.A.DE.CAB<_ERROR",
     {}},
    {"TruncatedHeader",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Keeps only the first 30 bytes of the file.
       t.DamageCabinet([](std::string& bytes) { bytes.resize(30); });
     },
     4,
     "error[damaged cabinet '*",
     "KDS.A.DE.CAB<_ERROR",
     {}},
    {"BitFlippedData",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Flips one bit in the byte five from the end; the run must still report a damaged cabinet
       // and extract nothing.
       t.DamageCabinet([](std::string& bytes) { bytes[bytes.size() - 5] ^= 0x10; });
     },
     4,
     "error[damaged cabinet '*",
     "KDS.A.DE.CAB<_ERROR",
     {}},
    {"BitFlippedSignature",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Flips one bit of the file's second byte.
       t.DamageCabinet([](std::string& bytes) { bytes[1] ^= 0x01; });
     },
     4,
     "error[damaged cabinet '*",
     "KDS.A.DE.CAB<_ERROR",
     {}},
    {"ListNotWellFormed",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // An unclosed setup element: the run still succeeds, and its log names
       // CreateCabFileMapFromDir.
       t.dir_.Write("medium/setup.xml", "<setup><cab name=\"KDS.A.DE.CAB\" disk=\"1\"");
     },
     0, kOk, "CreateCabFileMapFromDir: ", kNewFiles},
    {"ListWithHugeAttributes",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // A version of 1 << 20 = 1,048,576 nines and a file name of 100,000 characters; the run
       // must succeed as with a plain list.
       t.dir_.Write("medium/setup.xml", "<setup><cab name=\"KDS.A.DE.CAB\" disk=\"1\" version=\"" +
                                            std::string(1 << 20, '9') + "\"><f name=\"" +
                                            std::string(100000, 'n') +
                                            "\" size=\"5\"/></cab></setup>");
     },
     0, kOk, kExtracted, kNewFiles},
    {"ListWithAHugeCabinetName",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // The listed cabinet is not on the medium, so the silent run's disk prompt ends as
       // cancelled: exit 2, "user abort".
       t.dir_.Write("medium/setup.xml", "<setup><cab name=\"KDS.A.DE#" + std::string(100000, 'K') +
                                            ".CAB\" disk=\"1\" version=\"1\"/></setup>");
     },
     2,
     "user abort: reboot=false",
     "CInstallHelper::Install PromptForDisk: CANCEL FROM DIALOG",
     {}},
    {"ControlFileNotWellFormed",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // A control file cut off inside preinstall still lets the cabinet install.
       t.dir_.Write("medium/control.xml", "<root><init version=\"35\"><preinstall>");
     },
     0, kOk, kExtracted, kNewFiles},
    {"ControlFileWithHugeAttributes",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // Three attributes of one MiB each. The SHELL command would create outside/shell, and
       // Outside() proves no such file appears; the row expects a normal successful install.
       t.dir_.Write("medium/control.xml",
                    "<root><init version=\"35\" title=\"" + std::string(1 << 20, 'T') +
                        "\" appname=\"" + std::string(1 << 20, 'A') +
                        "\"/><preinstall><SHELL jsValidateExpr=\"" + std::string(1 << 20, ' ') +
                        "0\" jsCommandExpr=\"'touch " + t.outside_ +
                        "/shell'\"/></preinstall></root>");
     },
     0, kOk, kExtracted, kNewFiles},
    {"DeeplyNestedDocuments",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // 200,000 levels of nesting in both documents; the run must end without a crash.
       constexpr int kDepth = 200000;
       std::string open;
       std::string close;
       // The comma operator grows both strings in one statement: for depth 2, open is "<z><z>" and
       // close is "</z></z>".
       for (int i = 0; i < kDepth; ++i) open += "<z>", close += "</z>";
       t.dir_.Write("medium/setup.xml", open + "<cab name=\"KDS.A.DE.CAB\" disk=\"1\" " +
                                            "version=\"2010-01-01\"/>" + close);
       // The item's script sits inside the nested elements, and the expected log shows it ran with
       // result=1.
       t.dir_.Write("medium/control.xml", "<root><init version=\"35\"/><item filefilter=\"*\">" +
                                              open + "function test(n){return 1;}" + close +
                                              "</item></root>");
     },
     0, kOk, "IsValidControlItem:RunScript test(\"KDS.A.DE.CAB\");*; result=1 ", kNewFiles},
    {"NamesWithBothQuotes", QuotedNames, 0, kOk,
     "IsValidControlItem:RunScript test(\"KDS.A.DE#Q'U\"OTE.CAB\");*'*; result=1 ", kNewFiles},
    {"ItemScriptThrows",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // A throwing item script is logged as a failed RunScript, while the run still ends with
       // "ok"; productFiles is empty, so no product content is checked.
       t.dir_.Write("medium/control.xml",
                    "<root><init version=\"35\"/><item filefilter=\"*.cab\">"
                    "function test(n){throw new Error('no cabinet today');}</item></root>");
     },
     0,
     kOk,
     "ERROR: IsValidControlItem:RunScript failed for:test;KDS.A.DE.CAB;*.cab;",
     {}},
    {"StageScriptThrows",
     [](HostileMediaTest& t) {
       t.PlainMedium();
       // A throwing stage command is logged under CControlXml::GetScriptResult, and the cabinet's
       // files are still installed.
       t.dir_.Write(
           "medium/control.xml",
           "<root><init version=\"35\"/><preinstall><SHELL jsCommandExpr=\"boom()\">"
           "function boom(){throw new Error('stage failed');}</SHELL></preinstall></root>");
     },
     0, kOk, "ERROR: CControlXml::GetScriptResult", kNewFiles},
};

// The name generator names each instance after its row, such as
// Table/HostileMediaRun.EndsWithItsResultAndWritesNothingOutside/TruncatedCabinet.
INSTANTIATE_TEST_SUITE_P(Table, HostileMediaRun, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
}  // namespace tavo
