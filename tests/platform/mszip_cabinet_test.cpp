#include "platform/mszip_cabinet.h"

#include <gtest/gtest.h>
#include <mspack.h>

#include <string>

#include "support/cabinet_bytes.h"
#include "support/cabinet_packing.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

class MszipCabinetTest : public ::testing::Test {
 protected:
  std::unique_ptr<MszipCabinet> Pack(const test::CabinetFiles& files) {
    const std::string path = dir.Sub("x.cab");
    EXPECT_TRUE(test::PackCabinet(dir.Sub("src"), path, files, true));
    return MszipCabinet::Open(path);
  }

  // The file's bytes, or the error code's text.
  static std::string Read(MszipCabinet& cabinet, size_t index) {
    std::string bytes;
    const int error = cabinet.Extract(index, [&](const uint8_t* data, size_t size) {
      bytes.append(reinterpret_cast<const char*>(data), size);
      return true;
    });
    return error == MSPACK_ERR_OK ? bytes : "error " + std::to_string(error);
  }

  TempDir dir;
};

// Blocks are inflated ahead of the reading; going back to an earlier file starts the
// folder over, and any order gives every file its bytes.
TEST_F(MszipCabinetTest, FilesReadInAnyOrderGiveTheirBytes) {
  const test::CabinetFiles files = {{"a.txt", test::WordBytes(70000, 1)},
                                    {"b.txt", test::WordBytes(50000, 2)},
                                    {"c.txt", test::WordBytes(3000, 3)}};
  const std::unique_ptr<MszipCabinet> cabinet = Pack(files);
  ASSERT_TRUE(cabinet);
  for (const size_t index : {2u, 0u, 1u, 0u, 2u, 2u, 1u}) {
    EXPECT_EQ(Read(*cabinet, index), files[index].second) << index;
  }
}

// A damaged block the reading has not reached yet fails only a file that needs it,
// however far ahead it was inflated; after the failure the folder starts over.
TEST_F(MszipCabinetTest, ADamagedBlockFailsOnlyTheFilesThatNeedIt) {
  const test::CabinetFiles files = {{"first.txt", "small"},
                                    {"text.txt", test::WordBytes(120000)}};
  ASSERT_TRUE(Pack(files));
  std::string bytes = TempDir::Read(dir.Sub("x.cab"));
  ASSERT_EQ(test::DataBlockAt(bytes, 4), bytes.size()) << "four blocks";
  bytes[test::DataBlockAt(bytes, 3)] ^= 1;  // the last block's checksum
  dir.Write("x.cab", bytes);
  const std::unique_ptr<MszipCabinet> cabinet = MszipCabinet::Open(dir.Sub("x.cab"));
  ASSERT_TRUE(cabinet);

  EXPECT_EQ(Read(*cabinet, 0), "small");
  EXPECT_EQ(Read(*cabinet, 1), "error " + std::to_string(MSPACK_ERR_CHECKSUM));
  EXPECT_EQ(Read(*cabinet, 0), "small");
  EXPECT_EQ(Read(*cabinet, 1), "error " + std::to_string(MSPACK_ERR_CHECKSUM));
}

// A write that stops a file leaves the blocks inflated ahead for the next file.
TEST_F(MszipCabinetTest, AStoppedWriteLeavesTheNextFileReadable) {
  const test::CabinetFiles files = {{"a.txt", test::WordBytes(90000, 4)},
                                    {"b.txt", test::WordBytes(40000, 5)}};
  const std::unique_ptr<MszipCabinet> cabinet = Pack(files);
  ASSERT_TRUE(cabinet);
  size_t calls = 0;
  EXPECT_EQ(cabinet->Extract(0, [&](const uint8_t*, size_t) { return ++calls < 2; }),
            MSPACK_ERR_WRITE);
  EXPECT_EQ(Read(*cabinet, 1), files[1].second);
  EXPECT_EQ(Read(*cabinet, 0), files[0].second);
}

}  // namespace
}  // namespace tavo
