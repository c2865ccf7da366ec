/*
 * Tests a cabinet reader that walks a cabinet's entries in stored order and either extracts each
 * to a path its callback picks or streams each to a content sink. Cabinets are built with the gcab
 * tool through the support helpers, sometimes damaged or rewritten byte by byte, and the results
 * are checked against cabextract, the file tree, LastError codes and messages, and across the fast
 * and library MSZIP decoders. The fixture keeps one TempDir, a PosixFileSystem and a default
 * reader; ExtractAll records every entry into `seen`. Tests that loop over several cases clear
 * `seen` and out/ first, since they share that state.
 */
#include "platform/cabinet_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "support/cabinet_bytes.h"
#include "support/cabinet_packing.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

namespace stdfs = std::filesystem;
using test::PatchEntry;
using test::ReplaceContent;
using test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;  // relative path, content

using test::NoiseBytes;

// An ASSERT in a void helper returns only from the helper, so a failing command is reported but
// the calling test goes on.
void RunCommand(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every regular file below `root`, relative, with '/' separators, sorted.
std::vector<std::string> FilesBelow(const std::string& root) {
  // Empty when `root` does not exist, so a removed or never-made out/ compares equal to an empty
  // list. Only regular files are listed, so empty directories never show up. Sorting makes
  // comparisons independent of directory iteration order.
  std::vector<std::string> out;
  if (!stdfs::exists(root)) return out;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out.push_back(stdfs::relative(entry.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class CabinetReaderTest : public ::testing::Test {
 protected:
  // Writes `files` below src/ and packs them, in this order, into `name` with gcab,
  // run from src/ so that the stored names are the relative paths.
  std::string MakeCabinet(const std::string& name, const Files& files, bool compress = true) {
    // The cabinet is rewritten on every call, so loops that call this with the same name start
    // each case from a fresh, undamaged file.
    EXPECT_TRUE(test::PackCabinet(dir.Sub("src"), dir.Sub(name), files, compress)) << name;
    return dir.Sub(name);
  }

  // The engine's way: the target is the output directory followed by the name.
  std::string TargetFor(const CabinetEntry& entry) const {
    // Entry names use backslashes, as SeenNames shows, while the tests expect the extracted files
    // below out/ with '/' separators.
    return NormalizePath(dir.Sub("out") + "/" + entry.name);
  }

  // Extracts every file below out/, creating directories, and records what it saw.
  CabinetCallback ExtractAll() {
    // Captures `this`, so the callback must not outlive the fixture. The entry is recorded before
    // the target is set, and the missing directories are created here because the reader does not
    // create them (see AMissingTargetDirectoryFailsTheWrite).
    return [this](const CabinetEntry& entry, std::string& target) {
      seen.push_back(entry);
      target = TargetFor(entry);
      EXPECT_TRUE(fs.CreateDirectories(DirectoryOf(target)));
      return CabinetAction::kExtract;
    };
  }

  std::vector<std::string> SeenNames() const {
    std::vector<std::string> names;
    for (const CabinetEntry& e : seen) names.push_back(e.name);
    return names;
  }

  // fs is declared before reader, so it is already constructed when reader is built from it.
  TempDir dir;
  PosixFileSystem fs;
  MspackCabinetReader reader{fs};
  std::vector<CabinetEntry> seen;
};

TEST_F(CabinetReaderTest, ExtractsEveryFileInCabinetOrderLikeCabextract) {
  // b.MDB holds 120000 bytes, so it spans several 32 KiB blocks. top.bin holds NUL bytes and
  // empty.txt holds none, to test binary content and zero-length files.
  const Files files = {{"data/a.txt", "hello\n"},
                       {"data/sub/b.MDB", NoiseBytes(70000, 1) + std::string(50000, 'x')},
                       {"top.bin", std::string("\0\1\2\0", 4)},
                       {"empty.txt", ""}};
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "MSZIP" : "stored");
    // Each pass starts without earlier entries, extractions or reference output.
    seen.clear();
    stdfs::remove_all(dir.Sub("out"));
    stdfs::remove_all(dir.Sub("ref"));
    const std::string cabinet = MakeCabinet("data.cab", files, compress);

    ASSERT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();

    EXPECT_EQ(SeenNames(), (std::vector<std::string>{"data\\a.txt", "data\\sub\\b.MDB", "top.bin",
                                                     "empty.txt"}));
    for (size_t i = 0; i < files.size(); ++i) {
      // seen[i] lines up with files[i] only because the names check just above proved that the
      // order is unchanged.
      EXPECT_EQ(seen[i].size, files[i].second.size()) << files[i].first;
    }
    // cabextract is the reference. Its tree and bytes must match what the reader wrote, file for
    // file.
    RunCommand("cabextract -q -d '" + dir.Sub("ref") + "' '" + cabinet + "'");
    ASSERT_EQ(FilesBelow(dir.Sub("out")), FilesBelow(dir.Sub("ref")));
    for (const auto& [path, content] : files) {
      const std::string extracted = TempDir::Read(dir.Sub("out/" + path));
      // Compared under EXPECT_TRUE, so a mismatch prints only the path and not the large contents.
      EXPECT_TRUE(extracted == content) << path;
      EXPECT_TRUE(extracted == TempDir::Read(dir.Sub("ref/" + path))) << path;
    }
  }
}

TEST_F(CabinetReaderTest, SkipsAndAbortsOnRequest) {
  const std::string cabinet = MakeCabinet(
      "data.cab",
      {{"one.txt", "1"}, {"two.txt", "22"}, {"three.txt", "333"}, {"four.txt", "4444"}});
  // Entry n gets answers[n]: one is skipped, two is extracted, and three aborts. The fourth answer
  // is never used, because the pass stops at the abort.
  const std::vector<CabinetAction> answers = {CabinetAction::kSkip, CabinetAction::kExtract,
                                              CabinetAction::kAbort, CabinetAction::kExtract};
  fs.CreateDirectories(dir.Sub("out"));
  const bool ok = reader.Iterate(cabinet, [&](const CabinetEntry& entry, std::string& target) {
    // Indexed by seen.size() before the push, which is 0 for the first entry.
    const CabinetAction answer = answers[seen.size()];
    seen.push_back(entry);
    target = TargetFor(entry);
    // The callback reports its own reason for stopping before it returns kAbort.
    if (answer == CabinetAction::kAbort) LastError::Set(kErrorCancelled);
    return answer;
  });

  EXPECT_FALSE(ok);
  EXPECT_EQ(LastError::Code(), kErrorCancelled);
  EXPECT_EQ(SeenNames(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"two.txt"});
  EXPECT_EQ(TempDir::Read(dir.Sub("out/two.txt")), "22");
}

TEST_F(CabinetReaderTest, AnAbortKeepsTheCodeTheCallbackSet) {
  const std::string cabinet = MakeCabinet("data.cab", {{"one.txt", "1"}});
  // Pairs of code the callback sets and code expected afterwards. For example, {0,
  // kErrorCancelled}: the callback sets nothing, so the stale 13 must be replaced by
  // kErrorCancelled. With {5, 5} the callback's own code survives.
  const std::vector<std::pair<int, int>> cases = {
      {kErrorCancelled, kErrorCancelled}, {0, kErrorCancelled}, {5, 5}};
  for (const auto& [set, expected] : cases) {
    SCOPED_TRACE(set);
    LastError::Set(13);  // stale: not the callback's
    EXPECT_FALSE(reader.Iterate(cabinet, [code = set](const CabinetEntry&, std::string&) {
      if (code != 0) LastError::Set(code);
      return CabinetAction::kAbort;
    }));
    EXPECT_EQ(LastError::Code(), expected);
  }
}

TEST_F(CabinetReaderTest, AMissingCabinetFailsWithFileNotFound) {
  EXPECT_FALSE(reader.Iterate(dir.Sub("missing.cab"), ExtractAll()));
  EXPECT_EQ(LastError::Code(), kErrorFileNotFound);
  // This is the strerror text for ENOENT, so the code in kErrorFileNotFound is expected to match
  // it.
  EXPECT_EQ(LastError::Text(), "No such file or directory");
  EXPECT_TRUE(seen.empty());
}

TEST_F(CabinetReaderTest, FindsTheCabinetWithoutRegardToCase) {
  // Written in capitals and opened below in lower case. The lookup must match it anyway, although
  // the file system here tells the two apart.
  MakeCabinet("HS2._.DE.CAB", {{"a.txt", "a"}});
  EXPECT_TRUE(reader.Iterate(dir.Sub("hs2._.de.cab"), ExtractAll())) << LastError::Text();
  EXPECT_EQ(TempDir::Read(dir.Sub("out/a.txt")), "a");
}

TEST_F(CabinetReaderTest, DamagedCabinetsFailAndLeaveNoFileBehind) {
  // big.bin's 300000 bytes span many blocks, so damage in the middle of the file falls inside its
  // data.
  const Files files = {{"first.txt", "small"}, {"big.bin", NoiseBytes(300000, 7)}};
  struct Case {
    const char* what;
    void (*damage)(std::string& bytes);
    bool reachesCallback;
  };
  // The first two cases keep the headers whole, so the reader lists entries and calls back before
  // it hits the damage. A wrong first signature byte, or a file cut to 20 bytes, fails while the
  // header is being read, before any callback.
  const std::vector<Case> cases = {
      {"truncated inside the data", [](std::string& b) { b.resize(b.size() * 2 / 3); }, true},
      // One byte: the block checksum is an XOR, blind to some wider changes.
      {"corrupt compressed data", [](std::string& b) { b[b.size() / 2] ^= 0x55; }, true},
      {"not a cabinet", [](std::string& b) { b[0] = 'X'; }, false},
      {"truncated header", [](std::string& b) { b.resize(20); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    stdfs::remove_all(dir.Sub("out"));
    const std::string cabinet = MakeCabinet("data.cab", files);
    std::string bytes = TempDir::Read(cabinet);
    c.damage(bytes);
    ReplaceContent(cabinet, bytes);

    EXPECT_FALSE(reader.Iterate(cabinet, ExtractAll()));
    EXPECT_EQ(LastError::Code(), EBADMSG);
    // rfind(..., 0) == 0 checks that the message starts with this text. Whatever detail follows
    // may vary by case.
    EXPECT_EQ(LastError::Text().rfind("damaged cabinet '" + cabinet + "'", 0), 0u)
        << LastError::Text();
    EXPECT_EQ(!seen.empty(), c.reachesCallback);
    // The small first file may be complete; the damaged one is never there, not
    // even as an empty or temporary file.
    for (const std::string& left : FilesBelow(dir.Sub("out"))) {
      EXPECT_EQ(left, "first.txt");
      EXPECT_EQ(TempDir::Read(dir.Sub("out/" + left)), "small");
    }
  }
}

// MSZIP blocks damaged one field at a time. The fast inflater and libmspack must
// refuse each alike, except a block whose stated size is wrong: libmspack reads
// past that, the fast inflater refuses it.
TEST_F(CabinetReaderTest, DamagedMszipBlocksFailAlikeOnBothDecoders) {
  // first.txt lies in block 0, text.txt fills blocks 0 to 3 with deflate data.
  // libmspack reads ahead into block 1 while it inflates block 0, so the damage is
  // in block 2 (or 3), which only text.txt needs.
  const Files files = {{"first.txt", "small"}, {"text.txt", test::WordBytes(120000)}};
  struct Case {
    const char* what;
    void (*damage)(std::string& bytes);
    const char* verdict;
    bool libraryAccepts;
  };
  const std::vector<Case> cases = {
      {"a block's checksum", [](std::string& b) { b[test::DataBlockAt(b, 2)] ^= 1; },
       "checksum error", false},
      {"a compressed size over the limit",
       [](std::string& b) { test::PutLe16(b, test::DataBlockAt(b, 2) + 4, 0xFFFF); },
       "bad data format", false},
      {"an uncompressed size over 32 KiB",
       [](std::string& b) { test::PutLe16(b, test::DataBlockAt(b, 2) + 6, 0x8001); },
       "bad data format", false},
      {"cut inside a block's header", [](std::string& b) { b.resize(test::DataBlockAt(b, 2) + 5); },
       "unexpected end of the file", false},
      {"cut inside a block's data", [](std::string& b) { b.resize(test::DataBlockAt(b, 2) + 99); },
       "unexpected end of the file", false},
      {"a folder of one block fewer",
       [](std::string& b) { test::PutLe16(b, 40, test::GetLe16(b, 40) - 1); },
       "decompression error", false},
      {"a block that is no deflate data",
       [](std::string& b) {
         test::PutLe32(b, test::DataBlockAt(b, 2), 0);
         // +10 skips the 8-byte block header and the two "CK" bytes, landing on the first deflate
         // byte.
         b[test::DataBlockAt(b, 2) + 10] = 0x07;  // final block of the reserved type
       },
       "decompression error", false},
      {"the last block's stream going on past its end",
       [](std::string& b) {
         const size_t last = test::DataBlockAt(b, 3);
         // The checksum is cleared and the stated compressed size is cut by 20 bytes. The stream
         // that remains is well formed but does not end where the block says it does.
         test::PutLe32(b, last, 0);
         test::PutLe16(b, last + 4, test::GetLe16(b, last + 4) - 20);
       },
       "bad data format", false},
      {"a block stated one byte shorter than it inflates",
       [](std::string& b) {
         test::PutLe32(b, test::DataBlockAt(b, 2), 0);
         // A full block inflates to 32768 bytes, and this states 32767. libmspack reads past the
         // difference, while the fast decoder refuses it.
         test::PutLe16(b, test::DataBlockAt(b, 2) + 6, 32767);
       },
       "decompression error", true},
  };
  for (const Case& c : cases) {
    for (const MszipDecoder decoder : {MszipDecoder::kFast, MszipDecoder::kLibrary}) {
      const bool fast = decoder == MszipDecoder::kFast;
      SCOPED_TRACE(std::string(c.what) + (fast ? ", fast" : ", libmspack"));
      seen.clear();
      stdfs::remove_all(dir.Sub("out"));
      const std::string cabinet = MakeCabinet("data.cab", files);
      std::string bytes = TempDir::Read(cabinet);
      // The offset a fifth block would have equals the file size, so the cabinet holds exactly
      // four blocks and the offsets used above are valid.
      ASSERT_EQ(test::DataBlockAt(bytes, 4), bytes.size()) << "four blocks";
      c.damage(bytes);
      ReplaceContent(cabinet, bytes);
      MspackCabinetReader decoding(fs, decoder);

      const bool ok = decoding.Iterate(cabinet, ExtractAll());
      // libmspack accepts the short-stated block, so this case checks only its success.
      if (!fast && c.libraryAccepts) {
        EXPECT_TRUE(ok) << LastError::Text();
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(LastError::Code(), EBADMSG);
      EXPECT_EQ(LastError::Text(), "damaged cabinet '" + cabinet + "' at 'text.txt': " + c.verdict);
      // first.txt lies in block 0, before the damage, so it is complete. text.txt leaves no file
      // at all.
      EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"first.txt"});
      EXPECT_EQ(TempDir::Read(dir.Sub("out/first.txt")), "small");
    }
  }
}

// Both decoders write the same bytes, whatever the callback skips and wherever a
// file starts or ends in the blocks; reserved areas in the headers and blocks too.
TEST_F(CabinetReaderTest, BothDecodersWriteTheSameBytes) {
  const Files files = {{"a.txt", test::WordBytes(40000, 1)},
                       {"b.bin", NoiseBytes(5000, 2)},
                       {"c.txt", test::WordBytes(30000, 3)},
                       {"empty.txt", ""},
                       {"d/e.txt", "tail"},
                       {"f.txt", test::WordBytes(70000, 4)},
                       // Far more than the reader buffers at once, in blocks that cross
                       // the buffer's end.
                       {"g.bin", NoiseBytes(600000, 5)}};
  // Each pattern gives one flag per entry in files order. For example, the last pattern extracts
  // only f.txt, so every block before it is decoded without being written.
  const std::vector<std::vector<bool>> patterns = {
      {true, true, true, true, true, true, true},
      {false, true, false, false, true, false, true},
      {false, false, false, false, false, true, false},
  };
  // One gcab cabinet is made once. The reserved-area variant is derived from its bytes, so both
  // variants hold the same blocks.
  const std::string plain = TempDir::Read(MakeCabinet("data.cab", files));
  for (const bool reserved : {false, true}) {
    const std::string cabinet =
        dir.Write("variant.cab", reserved ? test::WithReservedAreas(plain, 300, 7, 13) : plain);
    for (const std::vector<bool>& extract : patterns) {
      for (const MszipDecoder decoder : {MszipDecoder::kFast, MszipDecoder::kLibrary}) {
        SCOPED_TRACE(::testing::Message() << (reserved ? "reserved areas" : "plain") << ", "
                                          << (decoder == MszipDecoder::kFast ? "fast" : "libmspack")
                                          << ", pattern " << (&extract - patterns.data()));
        stdfs::remove_all(dir.Sub("out"));
        size_t index = 0;
        MspackCabinetReader decoding(fs, decoder);
        ASSERT_TRUE(decoding.Iterate(cabinet, [&](const CabinetEntry& entry, std::string& target) {
          // index follows the callback calls, which arrive in cabinet order, so extract[index]
          // belongs to this entry.
          if (!extract[index++]) return CabinetAction::kSkip;
          target = TargetFor(entry);
          fs.CreateDirectories(DirectoryOf(target));
          return CabinetAction::kExtract;
        })) << LastError::Text();
        std::vector<std::string> expected;
        for (size_t i = 0; i < files.size(); ++i) {
          if (!extract[i]) continue;
          expected.push_back(files[i].first);
          EXPECT_TRUE(TempDir::Read(dir.Sub("out/" + files[i].first)) == files[i].second)
              << files[i].first;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesBelow(dir.Sub("out")), expected);
      }
    }
  }
}

// Deflate data of `input` whose matches may reach back into `history`.
std::string Deflate(const std::string& input, const std::string& history) {
  // Called once with end_of_stream set, so the whole input becomes one finished deflate stream.
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.end_of_stream = 1;
  if (!history.empty()) {
    // Copied because the isal calls take non-const byte pointers.
    std::string dictionary = history;
    EXPECT_EQ(isal_deflate_set_dict(&stream, reinterpret_cast<uint8_t*>(dictionary.data()),
                                    static_cast<uint32_t>(dictionary.size())),
              COMP_OK);
  }
  std::string in = input;
  // input.size() + 1024 leaves room for output larger than incompressible input. avail_in must
  // then reach 0, showing the buffer was large enough.
  std::string out(input.size() + 1024, '\0');
  stream.next_in = reinterpret_cast<uint8_t*>(in.data());
  stream.avail_in = static_cast<uint32_t>(in.size());
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(isal_deflate(&stream), COMP_OK);
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(stream.total_out);
  return out;
}

// The one-file cabinet gcab made of `content`, its blocks deflated again each with the
// block before as history, as other cabinet makers do (gcab starts every block afresh).
std::string WithBlocksReachingBack(const std::string& cabinet, const std::string& content) {
  // 32768 is the amount each block inflates to. The folder's block count is kept as gcab wrote it,
  // so the content must be cut at the same size. For example, 150000 bytes give blocks at 0,
  // 32768, 65536, 98304 and 131072, the last one 18928 bytes long.
  constexpr size_t kBlock = 32768;
  // The bytes before the offset stored at byte 36 are kept unchanged: every header up to where
  // gcab's first data block started.
  std::string out = cabinet.substr(0, test::GetLe32(cabinet, 36));
  for (size_t at = 0; at < content.size(); at += kBlock) {
    // Each block after the first gets the 32768 bytes before it as its dictionary, so its matches
    // may reach into the previous block's output.
    const std::string data = "CK" + Deflate(content.substr(at, kBlock),
                                            at == 0 ? "" : content.substr(at - kBlock, kBlock));
    std::string header(8, '\0');  // no checksum
    // The compressed size must fit in 16 bits. Offset 6 holds the inflated size, min(32768, what
    // is left).
    test::PutLe16(header, 4, static_cast<uint16_t>(data.size()));
    test::PutLe16(header, 6, static_cast<uint16_t>(std::min(kBlock, content.size() - at)));
    out += header + data;
  }
  // The total size stored at 0x08 is set to the new, shorter length.
  test::PutLe32(out, 0x08, static_cast<uint32_t>(out.size()));
  return out;
}

TEST_F(CabinetReaderTest, ContentsReachTheSinksWithoutAnyFileWritten) {
  const Files files = {{"a.txt", test::WordBytes(40000, 1)},
                       {"skipped.bin", NoiseBytes(5000, 2)},
                       {"empty.txt", ""},
                       {"d/g.bin", NoiseBytes(600000, 5)}};
  for (const bool compress : {true, false}) {
    const std::string cabinet = MakeCabinet(compress ? "z.cab" : "stored.cab", files, compress);
    for (const MszipDecoder decoder : {MszipDecoder::kFast, MszipDecoder::kLibrary}) {
      SCOPED_TRACE(::testing::Message() << (compress ? "MSZIP" : "stored") << ", "
                                        << (decoder == MszipDecoder::kFast ? "fast" : "libmspack"));
      // A snapshot of the whole temp tree. It must be unchanged afterwards, which proves the pass
      // wrote no file.
      const auto before = FilesBelow(dir.path());
      std::map<std::string, std::string> received;
      MspackCabinetReader decoding(fs, decoder);
      ASSERT_TRUE(decoding.ReadContents(cabinet, [&](const CabinetEntry& entry) {
        CabinetContentSink sink;
        // An empty sink skips the entry, so skipped.bin never gets a key in `received` and the
        // size below is 3.
        if (entry.name == "skipped.bin") return sink;
        // References into a std::map stay valid when later entries are inserted, so each sink can
        // keep its own string.
        std::string& content = received[entry.name];
        // The sink may be called many times per entry, each time with the next piece of data, and
        // returns true to go on.
        sink = [&content](const uint8_t* data, size_t size) {
          content.append(reinterpret_cast<const char*>(data), size);
          return true;
        };
        return sink;
      })) << LastError::Text();
      EXPECT_EQ(FilesBelow(dir.path()), before);
      EXPECT_EQ(received.size(), 3u);
      EXPECT_TRUE(received["a.txt"] == files[0].second);
      EXPECT_EQ(received["empty.txt"], "");
      // The key is the stored name, with its backslash.
      EXPECT_TRUE(received["d\\g.bin"] == files[3].second);

      // A sink that refuses stops the pass as a failed write.
      EXPECT_FALSE(decoding.ReadContents(cabinet, [](const CabinetEntry&) {
        return CabinetContentSink([](const uint8_t*, size_t) { return false; });
      }));
    }
  }
}

TEST_F(CabinetReaderTest, BlocksThatReachBackIntoTheBlockBeforeAreInflated) {
  const std::string content = test::WordBytes(150000, 5);
  const std::string gcabMade = TempDir::Read(MakeCabinet("data.cab", {{"text.txt", content}}));
  const std::string cabinet = dir.Write("back.cab", WithBlocksReachingBack(gcabMade, content));
  for (const MszipDecoder decoder : {MszipDecoder::kFast, MszipDecoder::kLibrary}) {
    SCOPED_TRACE(decoder == MszipDecoder::kFast ? "fast" : "libmspack");
    stdfs::remove_all(dir.Sub("out"));
    MspackCabinetReader decoding(fs, decoder);
    ASSERT_TRUE(decoding.Iterate(cabinet, ExtractAll())) << LastError::Text();
    EXPECT_TRUE(TempDir::Read(dir.Sub("out/text.txt")) == content);
  }
}

TEST_F(CabinetReaderTest, UnsafeEntryNamesFailBeforeAnyFileIsSeen) {
  // Stored as "zzzzz\evil" by gcab, then renamed in place (same length).
  const std::vector<std::string> names = {"..\\..\\evil", "../../evil",    "a\\..\\..\\ev",
                                          "/tmp/.evil",   "\\\\srv\\evil", "C:\\xx\\evil"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    seen.clear();
    stdfs::remove_all(dir.Sub("out"));
    const std::string cabinet =
        MakeCabinet("evil.cab", {{"good.txt", "good"}, {"zzzzz/evil", "evil"}});
    PatchEntry(cabinet, "zzzzz\\evil", name);

    EXPECT_FALSE(reader.Iterate(cabinet, ExtractAll()));
    EXPECT_EQ(LastError::Code(), EPERM);
    EXPECT_EQ(LastError::Text(), "unsafe file name in cabinet: " + name);
    // The bad name is the second entry, yet even good.txt is never offered. The check covers every
    // name before the first callback.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{});
    EXPECT_FALSE(stdfs::exists(dir.Sub("evil")));
    // Neither the temp dir nor its parent receives the file a climbing name would reach.
    EXPECT_FALSE(stdfs::exists(stdfs::path(dir.path()).parent_path() / "evil"));
  }
}

TEST(CabinetEntryNameTest, UnsafeNamesAreAbsoluteDriveOrClimbingOut) {
  // A name is unsafe only if it ends up outside its root or is rooted. For example, "a\b\..\..\c"
  // comes back to the root and stays safe, while "a\..\..\b" climbs one level out. "..a" is no
  // climb, '.' counts for nothing, and "C:a" is refused for its drive even without a separator.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"data\\a.mdb", false}, {"a/b/c", false},
      {"a\\..\\b", false},    {"a\\b\\..\\..\\c", false},
      {".\\a", false},        {"..a\\b", false},
      {"a..\\b", false},      {"", false},
      {"..", true},           {"..\\a", true},
      {"../a", true},         {"a\\..\\..\\b", true},
      {"a/./../../b", true},  {"\\a", true},
      {"/etc/passwd", true},  {"C:a", true},
      {"c:\\a", true},        {"\\\\server\\share\\a", true},
  };
  for (const auto& [name, unsafe] : cases) {
    EXPECT_EQ(IsUnsafeCabinetEntryName(name), unsafe) << name;
  }
}

TEST_F(CabinetReaderTest, NamesAreUtf8WhenFlaggedAndLatinOneOtherwise) {
  struct Case {
    std::string stored;
    std::optional<uint16_t> attribs;
    std::string expected;
  };
  // Stored as "cafe_.txt" by gcab (archive attribute 0x20 only).
  const std::vector<Case> cases = {
      {"caf\xE9_.txt", std::nullopt, "caf\xC3\xA9_.txt"},
      {"caf\xC3\xA9.txt", uint16_t{0xA0}, "caf\xC3\xA9.txt"},
      // An overlong '/' is no separator: it becomes two U+FFFD.
      {"..\xC0\xAF"
       "evil1",
       uint16_t{0xA0},
       "..\xEF\xBF\xBD\xEF\xBF\xBD"
       "evil1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    seen.clear();
    stdfs::remove_all(dir.Sub("out"));
    const std::string cabinet = MakeCabinet("names.cab", {{"cafe_.txt", "caf"}});
    PatchEntry(cabinet, "cafe_.txt", c.stored, c.attribs);

    ASSERT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();
    EXPECT_EQ(SeenNames(), std::vector<std::string>{c.expected});
    // The name the callback saw is also the path on disk. Even the third case stays below out/ as
    // one file.
    EXPECT_EQ(TempDir::Read(dir.Sub("out/" + c.expected)), "caf");
  }
}

TEST_F(CabinetReaderTest, ExtractionReplacesAnExistingFileOfAnyCase) {
  // An existing file whose path differs from the entry's only by case.
  const std::string existing = dir.Write("out/DATA/A.TXT", "an older and longer content");
  const std::string cabinet = MakeCabinet("data.cab", {{"data/a.txt", "new"}});

  ASSERT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();

  // The new content goes into the existing file, which keeps its spelling. No second file in lower
  // case appears.
  EXPECT_EQ(TempDir::Read(existing), "new");
  EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"DATA/A.TXT"});
}

// What a killed extraction left in a directory goes when the next pass writes there.
TEST_F(CabinetReaderTest, ATemporaryFileOfAKilledPassIsRemovedByTheNext) {
  // The same leftover name in the directory this pass writes to and in one it never touches. Only
  // the first is removed.
  const std::string left = dir.Write("out/data/~cab0badf00d.tmp", "half a fi");
  const std::string elsewhere = dir.Write("out/other/~cab0badf00d.tmp", "half a fi");
  const std::string cabinet = MakeCabinet("data.cab", {{"data/a.txt", "new"}});

  ASSERT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();

  EXPECT_FALSE(fs.FileExists(left));
  EXPECT_TRUE(fs.FileExists(elsewhere)) << "no file of the pass went there";
  EXPECT_EQ(TempDir::Read(dir.Sub("out/data/a.txt")), "new");
}

// Someone else makes a twin in another case between two extractions into the same
// directory, within one pass or between two: it is replaced, not joined.
TEST_F(CabinetReaderTest, ATwinMadeByOthersBetweenExtractionsIsReplaced) {
  const std::string first =
      MakeCabinet("first.cab", {{"data/a.txt", "a new"}, {"data/b.txt", "b new"}});
  const std::string second = MakeCabinet("second.cab", {{"data/c.txt", "c new"}});
  const CabinetCallback extract = ExtractAll();
  // B.TXT appears after a.txt is written and just before b.txt is offered, inside one pass. C.TXT
  // appears between the two passes.
  ASSERT_TRUE(reader.Iterate(first, [&](const CabinetEntry& entry, std::string& target) {
    if (entry.name == "data\\b.txt") dir.Write("out/data/B.TXT", "theirs");
    return extract(entry, target);
  })) << LastError::Text();
  dir.Write("out/data/C.TXT", "theirs");
  ASSERT_TRUE(reader.Iterate(second, ExtractAll())) << LastError::Text();

  // Sorted byte order puts capitals first. Both twins keep their capitalized names but get the
  // cabinet's content.
  EXPECT_EQ(FilesBelow(dir.Sub("out")),
            (std::vector<std::string>{"data/B.TXT", "data/C.TXT", "data/a.txt"}));
  EXPECT_EQ(TempDir::Read(dir.Sub("out/data/B.TXT")), "b new");
  EXPECT_EQ(TempDir::Read(dir.Sub("out/data/C.TXT")), "c new");
}

TEST_F(CabinetReaderTest, ManyFilesInOneDirectoryReplaceTheirTwins) {
  constexpr int kFiles = 300;
  Files files;
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string number = std::to_string(i);
    files.push_back({"data/f" + number + ".txt", "new " + number});
    // Every third file is there already, spelled in capitals.
    const std::string existing = i % 3 == 0 ? "F" + number + ".TXT" : "f" + number + ".txt";
    if (i % 3 == 0) dir.Write("out/DATA/" + existing, "old");
    expected.push_back("DATA/" + existing);
  }
  std::sort(expected.begin(), expected.end());
  const std::string cabinet = MakeCabinet("many.cab", files);

  // The second pass replaces the files the first pass made, in whatever case they then have.
  for (const char* pass : {"first", "again over the first"}) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();
    EXPECT_EQ(FilesBelow(dir.Sub("out")), expected);
    // Every seventh name of the sorted list is spot-checked for new content.
    for (int i = 0; i < kFiles; i += 7) {
      EXPECT_EQ(TempDir::Read(dir.Sub("out/" + expected[static_cast<size_t>(i)])).rfind("new ", 0),
                0u);
    }
    EXPECT_EQ(TempDir::Read(dir.Sub("out/DATA/F0.TXT")), "new 0");
    EXPECT_EQ(TempDir::Read(dir.Sub("out/DATA/f1.txt")), "new 1");
  }
}

TEST_F(CabinetReaderTest, AFileLockedByAnotherProcessIsNotReplaced) {
  const std::string existing = dir.Write("out/DATA/A.TXT", "locked");
  const std::string cabinet = MakeCabinet("data.cab", {{"data/a.txt", "new"}});
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // fcntl locks held by the same process never conflict with its own writes, so the lock must live
  // in a child. The child takes the lock, reports 'r' or 'f' through `ready`, and holds the lock
  // until the parent writes to `release`.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(existing.c_str(), O_RDWR);
    struct flock lock {};
    // l_start and l_len stay 0, which locks from the start to the end of the file.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const char answer = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'r' : 'f';
    char ignored;
    if (write(ready[1], &answer, 1) != 1 || read(release[0], &ignored, 1) < 0) _exit(1);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'r');

  const bool ok = reader.Iterate(cabinet, ExtractAll());
  // Read right after Iterate, before the pipe and wait calls run.
  const int code = LastError::Code();
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  EXPECT_FALSE(ok);
  EXPECT_EQ(code, EBUSY);
  EXPECT_EQ(TempDir::Read(existing), "locked");
  // The locked file keeps its content, and no temporary file is left beside it.
  EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"DATA/A.TXT"});
}

TEST_F(CabinetReaderTest, AMissingTargetDirectoryFailsTheWrite) {
  const std::string cabinet = MakeCabinet("data.cab", {{"a.txt", "a"}});
  EXPECT_FALSE(reader.Iterate(cabinet, [&](const CabinetEntry& entry, std::string& target) {
    // Nothing creates nowhere/, so opening the file there fails with ENOENT.
    target = dir.Sub("nowhere/" + entry.name);
    return CabinetAction::kExtract;
  }));
  EXPECT_EQ(LastError::Code(), ENOENT);
  EXPECT_FALSE(stdfs::exists(dir.Sub("nowhere")));
}

TEST_F(CabinetReaderTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string existing = dir.Write("out/big.bin", "old");
  const std::string cabinet = MakeCabinet("data.cab", {{"big.bin", NoiseBytes(200000, 3)}});

  // A file size limit makes the write fail half-way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so exceeding the limit makes the write fail with EFBIG instead of killing
  // the test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // 100000 bytes is half of big.bin's 200000, so the limit is hit partway through the write.
  limit.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool ok = reader.Iterate(cabinet, ExtractAll());
  // Read before the limit and handler are restored.
  const int code = LastError::Code();
  const std::string text = LastError::Text();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(code, EFBIG);
  EXPECT_EQ(text, "File too large");
  EXPECT_EQ(TempDir::Read(existing), "old");
  EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"big.bin"});
}

TEST_F(CabinetReaderTest, AThrowingCallbackPassesItsExceptionThrough) {
  const std::string cabinet = MakeCabinet("data.cab", {{"one.txt", "1"}, {"two.txt", "2"}});
  CabinetCallback extract = ExtractAll();
  EXPECT_THROW(reader.Iterate(cabinet,
                              [&](const CabinetEntry& entry, std::string& target) {
                                if (entry.name == "two.txt") throw std::runtime_error("stop");
                                return extract(entry, target);
                              }),
               std::runtime_error);
  // one.txt was finished before the throw. No file or temporary file of two.txt remains.
  EXPECT_EQ(FilesBelow(dir.Sub("out")), std::vector<std::string>{"one.txt"});
  // The reader is usable again afterwards.
  EXPECT_TRUE(reader.Iterate(cabinet, ExtractAll())) << LastError::Text();
  EXPECT_EQ(FilesBelow(dir.Sub("out")), (std::vector<std::string>{"one.txt", "two.txt"}));
}

}  // namespace
}  // namespace tavo
