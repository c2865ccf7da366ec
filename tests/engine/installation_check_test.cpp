// The comparison of a cabinet with the installed files: real cabinets packed with
// gcab, a real product directory in a temporary directory.
#include "engine/installation_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cabinet_reader.h"
#include "platform/file_system.h"
#include "platform/product_tree.h"
#include "support/cabinet_packing.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

// The single file of the damage cabinet; each case compares the installed copy with these bytes.
const std::string kManual = "Workshop manual, brand K, German\n";

// Writes a file at a full path, with its directories; answers the path.
std::string Put(const std::string& path, const std::string& content) {
  // Creates the parent directories first, so Put works in an empty tree.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Renders each problem as its text and path, in the order found, so a whole result compares as one
// vector.
std::vector<std::string> Findings(const CabinetCheck& check) {
  std::vector<std::string> out;
  for (const FileFinding& finding : check.problems) {
    out.push_back(std::string(FileProblemText(finding.problem)) + " " + finding.path);
  }
  return out;
}

class InstallationCheckTest : public ::testing::Test {
 protected:
  // Packs the files from a source directory of the cabinet's own and answers the cabinet's path; a
  // packing failure fails the test, but the path is still answered.
  std::string Cabinet(const std::string& name, const test::CabinetFiles& files) {
    EXPECT_TRUE(test::PackCabinet(dir.Sub("src-" + name), dir.Sub(name), files));
    return dir.Sub(name);
  }
  std::string Product(const std::string& relative) const { return dir.Sub("product/" + relative); }

  // Compares with `replaced` as the cabinets compared before (the later ones) left it.
  CabinetCheck Compare(const std::string& cabinet, ContentCheck databases = ContentCheck::kBytes) {
    // A case may have removed the product directory, so it is made again before the tree is
    // opened.
    std::filesystem::create_directories(dir.Sub("product"));
    const std::unique_ptr<ProductTree> tree = fs.OpenProductTree(dir.Sub("product"));
    EXPECT_TRUE(tree);
    CabinetCheck check;
    // A false answer means the cabinet could not be read; the check is returned all the same.
    EXPECT_TRUE(CompareCabinet(reader, *tree, cabinet, databases, replaced, check));
    return check;
  }

  TempDir dir;
  PosixFileSystem fs;
  MspackCabinetReader reader{fs};
  // Paths the comparisons so far have claimed, shared by every Compare until cleared. A file in
  // this set is counted as replaced rather than checked.
  std::set<std::string> replaced;
};

// What the installed file is, and what the comparison says of it.
struct FileCase {
  const char* what;
  std::function<void(const std::string& path)> arrange;
  std::vector<std::string> findings;
};

// Every case rebuilds the tree and compares the same cabinet. Anything but a regular file at the
// path is reported as not a file, including a link to identical bytes or a linked directory on the
// way. A missing file still counts as checked.
TEST_F(InstallationCheckTest, EachKindOfDamageIsNamedWithItsPath) {
  const std::string path = "data/wi/k/de/workshop-manual.txt";
  const FileCase cases[] = {
      {"the same bytes", [](const std::string& p) { Put(p, kManual); }, {}},
      {"missing", [](const std::string&) {}, {"missing " + path}},
      {"shorter", [](const std::string& p) { Put(p, kManual.substr(1)); }, {"changed " + path}},
      {"longer", [](const std::string& p) { Put(p, kManual + "x"); }, {"changed " + path}},
      {"same size, one byte other",
       [](const std::string& p) {
         std::string other = kManual;
         // Flips the lowest bit of one byte and keeps the size, so only a content comparison can
         // see the change.
         other[5] ^= 1;
         Put(p, other);
       },
       {"changed " + path}},
      {"empty", [](const std::string& p) { Put(p, ""); }, {"changed " + path}},
      {"a link to a file of the same bytes",
       [this](const std::string& p) {
         const std::string same = Put(dir.Sub("elsewhere.txt"), kManual);
         std::filesystem::create_directories(std::filesystem::path(p).parent_path());
         std::filesystem::create_symlink(same, p);
       },
       {"not a file " + path}},
      {"a directory",
       [](const std::string& p) { std::filesystem::create_directories(p); },
       {"not a file " + path}},
      {"a FIFO",
       [](const std::string& p) {
         std::filesystem::create_directories(std::filesystem::path(p).parent_path());
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       {"not a file " + path}},
      {"a linked directory on its way",
       [this](const std::string& p) {
         const std::string real = dir.Sub("real-k");
         Put(real + "/de/workshop-manual.txt", kManual);
         std::filesystem::create_directories(Product("data/wi"));
         // Here the file itself is regular; only the directory k on its path is a link.
         std::filesystem::create_symlink(real, Product("data/wi/k"));
         (void)p;
       },
       {"not a file " + path}},
  };
  const std::string cabinet =
      Cabinet("WI.K.DE.CAB", {{"data/wi/k/de/workshop-manual.txt", kManual}});
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, including files outside the product tree.
    std::filesystem::remove_all(dir.Sub("product"));
    std::filesystem::remove(dir.Sub("elsewhere.txt"));
    std::filesystem::remove_all(dir.Sub("real-k"));
    std::filesystem::create_directories(dir.Sub("product"));
    c.arrange(Product(path));
    // Without this, the path claimed by the previous comparison would count as replaced and go
    // unchecked.
    replaced.clear();
    const CabinetCheck check = Compare(cabinet);
    EXPECT_EQ(Findings(check), c.findings);
    EXPECT_EQ(check.filesChecked, 1);
  }
}

// Comparing the newer cabinet first claims repair-texts.txt, so the older one checks only
// notes.txt: one file checked, one replaced, and both paths among its targets. The installed
// repair-texts.txt holds the newer bytes, which the older comparison would otherwise report as
// changed.
TEST_F(InstallationCheckTest, FilesOfALaterCabinetAreLeftToIt) {
  const std::string older = Cabinet("HS2._.DE.CAB", {{"data/hs2/de/repair-texts.txt", "older\n"},
                                                     {"data/hs2/de/notes.txt", "notes\n"}});
  const std::string newer =
      Cabinet("HS2._.DE#EH0013.CAB", {{"data/hs2/de/repair-texts.txt", "newer\n"}});
  Put(Product("data/hs2/de/repair-texts.txt"), "newer\n");
  Put(Product("data/hs2/de/notes.txt"), "notes\n");

  // The last cabinet first, as the check goes.
  const CabinetCheck last = Compare(newer);
  const CabinetCheck first = Compare(older);
  EXPECT_TRUE(last.problems.empty());
  EXPECT_TRUE(first.problems.empty()) << Findings(first)[0];
  EXPECT_EQ(first.filesChecked, 1);
  EXPECT_EQ(first.filesReplaced, 1);
  EXPECT_EQ(first.targets,
            (std::set<std::string>{"data/hs2/de/repair-texts.txt", "data/hs2/de/notes.txt"}));
}

// With kPresence the altered database passes, and only its absence is reported. kBytes reports the
// same file as changed. kNone checks nothing, not even presence, and counts no file.
TEST_F(InstallationCheckTest, DatabasesTheRunChangesAreCheckedAsTheRunLeavesThem) {
  const std::string cabinet = Cabinet("KDS.CAB", {{"data/IPSVRAP.MDB", std::string(4096, 'd')}});
  // The run's statements changed the database after the extraction.
  Put(Product("data/IPSVRAP.MDB"), "rows removed");
  EXPECT_TRUE(Compare(cabinet, ContentCheck::kPresence).problems.empty());
  replaced.clear();
  EXPECT_EQ(Findings(Compare(cabinet, ContentCheck::kBytes)),
            std::vector<std::string>{"changed data/IPSVRAP.MDB"});
  std::filesystem::remove(Product("data/IPSVRAP.MDB"));
  replaced.clear();
  EXPECT_EQ(Findings(Compare(cabinet, ContentCheck::kPresence)),
            std::vector<std::string>{"missing data/IPSVRAP.MDB"});
  // Imported into the server and removed by the run: nothing to look at.
  replaced.clear();
  const CabinetCheck imported = Compare(cabinet, ContentCheck::kNone);
  EXPECT_TRUE(imported.problems.empty());
  EXPECT_EQ(imported.filesChecked, 0);
}

// The empty entry is not counted, so one of the two entries is checked, and the empty file's
// absence is no problem.
TEST_F(InstallationCheckTest, AnEmptyEntryIsNeverWrittenSoNeverMissing) {
  const std::string cabinet = Cabinet("E.CAB", {{"data/empty.txt", ""}, {"data/full.txt", "x"}});
  Put(Product("data/full.txt"), "x");
  const CabinetCheck check = Compare(cabinet);
  EXPECT_TRUE(check.problems.empty());
  EXPECT_EQ(check.filesChecked, 1);
}

// A cabinet cut to half its size makes CompareCabinet answer false without reporting any file
// problem, and so does a cabinet that is not there.
TEST_F(InstallationCheckTest, ADamagedCabinetIsNoIntactOne) {
  const std::string cabinet = Cabinet("D.CAB", {{"data/a.txt", std::string(50000, 'a')}});
  std::filesystem::resize_file(cabinet, std::filesystem::file_size(cabinet) / 2);
  Put(Product("data/a.txt"), std::string(50000, 'a'));
  // The product directory exists because Put created it.
  const std::unique_ptr<ProductTree> tree = fs.OpenProductTree(dir.Sub("product"));
  CabinetCheck check;
  EXPECT_FALSE(CompareCabinet(reader, *tree, cabinet, ContentCheck::kBytes, replaced, check));
  EXPECT_TRUE(check.problems.empty());

  // The second call starts from an empty result.
  check = {};
  EXPECT_FALSE(CompareCabinet(reader, *tree, dir.Sub("NOT-THERE.CAB"), ContentCheck::kBytes,
                              replaced, check));
}

// The status is 0 when every cabinet was checked or could not be verified here and none had a
// problem. It is 1 when any cabinet had a problem or was unreadable, and 2 for a run-wide error
// with no cabinets.
TEST_F(InstallationCheckTest, TheExitStatusNeverReadsAsIntactAfterAFailure) {
  const auto status = [](std::vector<CabinetState> states, bool problem, std::string error) {
    InstallationCheck check;
    check.error = std::move(error);
    for (const CabinetState state : states) {
      CabinetCheck cabinet;
      cabinet.state = state;
      check.cabinets.push_back(cabinet);
    }
    // The problem goes on the first cabinet, so any case with a problem needs at least one state.
    if (problem) check.cabinets.front().problems.push_back({FileProblem::kMissing, "a"});
    return CheckExitStatus(check);
  };
  using S = CabinetState;
  EXPECT_EQ(status({S::kChecked, S::kChecked}, false, ""), 0);
  EXPECT_EQ(status({S::kChecked, S::kNotVerifiableHere}, true, ""), 1);
  EXPECT_EQ(status({S::kChecked, S::kUnreadable}, false, ""), 1);
  EXPECT_EQ(status({S::kChecked, S::kNotVerifiableHere}, false, ""), 0);
  EXPECT_EQ(status({}, false, "no medium"), 2);
}

struct ChainCase {
  const char* what;
  std::vector<std::pair<int32_t, int32_t>> updates;  // start and end of each, medium order
  int32_t recorded;
  int32_t floor;
  std::vector<std::pair<int32_t, int32_t>> taken;  // from the latest back
};

// RecordedChainParts walks back from the recorded version. It takes a part ending there, the
// widest when several do, then one ending just before that part's start, and stops at a gap or the
// floor. Traced: recorded 13 over 1-12, 13-13 and 14-20 takes 13-13, then 1-12. Recorded 15 with
// floor 13 takes 14-15 and stops, since the next part would end at 13.
TEST(RecordedChainPartsTest, TheWidestGapFreeUpdatesEndingAtTheRecordedVersion) {
  const ChainCase cases[] = {
      {"one step after another", {{1, 12}, {13, 13}, {14, 20}}, 13, 0, {{13, 13}, {1, 12}}},
      {"the widest of two ending alike",
       {{15, 16}, {15, 18}, {14, 14}},
       18,
       0,
       {{15, 18}, {14, 14}}},
      {"a gap ends the way back", {{1, 10}, {12, 13}}, 13, 0, {{12, 13}}},
      {"nothing ends at the recorded version", {{1, 12}, {14, 20}}, 13, 0, {}},
      {"down to the recorded database only", {{1, 12}, {13, 13}, {14, 15}}, 15, 13, {{14, 15}}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CabFileInfo> updates;
    for (const auto& [start, end] : c.updates) {
      CabFileInfo info;
      info.flags = CAB_CHAIN;
      info.startVersion = start;
      info.endVersion = end;
      updates.push_back(info);
    }
    std::vector<const CabFileInfo*> parts;
    // The pointers stay valid because updates does not change after this loop.
    for (const CabFileInfo& info : updates) parts.push_back(&info);
    std::vector<std::pair<int32_t, int32_t>> taken;
    for (const CabFileInfo* info : RecordedChainParts(parts, c.recorded, c.floor)) {
      taken.emplace_back(info->startVersion, info->endVersion);
    }
    EXPECT_EQ(taken, c.taken);
  }
}

// A database part is taken only when its version equals the recorded one. At 18 only at18 is
// taken; at 15 nothing is, though at13 lies below.
TEST(RecordedChainPartsTest, ADatabaseCountsOnlyAtExactlyItsRecordedVersion) {
  CabFileInfo at13;
  at13.flags = CAB_CHAIN | CAB_DATABASE;
  at13.startVersion = at13.endVersion = 13;
  CabFileInfo at18 = at13;
  at18.startVersion = at18.endVersion = 18;
  const std::vector<const CabFileInfo*> parts = {&at13, &at18};
  EXPECT_EQ(RecordedChainParts(parts, 18, 0), std::vector<const CabFileInfo*>{&at18});
  EXPECT_TRUE(RecordedChainParts(parts, 15, 0).empty());
}

TEST_F(InstallationCheckTest, ARepairTakesTheBrokenCabinetsAndWhatMustFollowThem) {
  // Builds a cabinet check with the given record and targets. A broken one gets a change problem
  // on its first target, so its targets must not be empty.
  const auto cabinet = [](const char* name, const char* record, uint16_t flags,
                          std::set<std::string> targets, bool broken) {
    CabinetCheck check;
    check.info.name = name;
    check.info.flags = flags;
    check.record = record;
    check.targets = std::move(targets);
    if (broken) check.problems.push_back({FileProblem::kChanged, *check.targets.begin()});
    return check;
  };
  InstallationCheck check;
  check.cabinets = {
      cabinet("HS2._.DE.CAB", "HS2._.DE.CAB", 0, {"texts", "db"}, true),
      cabinet("TPL._.DE#EH~01.CAB", "HS2._.DE#EH", CAB_CHAIN, {"texts"}, false),
      cabinet("KDS.CAB", "KDS.CAB", 0, {"parts"}, false),
      cabinet("WI.K.DE.CAB", "WI.K.DE.CAB", 0, {"manual"}, true),
      cabinet("HS2._.DE#EH0013.CAB", "HS2._.DE#EH", CAB_CHAIN, {"update-13"}, false),
      cabinet("HS2._.DE#EH0014.CAB", "HS2._.DE#EH", CAB_CHAIN, {"update-14"}, true),
  };
  std::vector<std::string> names;
  // The answer keeps the order of check.cabinets.
  for (const CabinetCheck* taken : CabinetsToRepair(check)) names.push_back(taken->info.name);
  // TPL writes a file of HS2._.DE again; 0013 belongs to the broken chain; KDS is left.
  EXPECT_EQ(names, (std::vector<std::string>{"HS2._.DE.CAB", "TPL._.DE#EH~01.CAB", "WI.K.DE.CAB",
                                             "HS2._.DE#EH0013.CAB", "HS2._.DE#EH0014.CAB"}));
}

}  // namespace
}  // namespace tavo
