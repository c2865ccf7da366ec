/*
 * Checks Md5Hex on in-memory strings and Md5File on files read through PosixFileSystem; a file
 * that cannot be opened gives nullopt and leaves ENOENT in LastError.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

TEST(Md5, KnownDigestsOfTexts) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Md5, FileDigestStreamsLargeFiles) {
  test::TempDir dir;
  // A million 'a' spans many read chunks; its digest is a published test vector.
  dir.Write("datasetup/Package.dtsx", std::string(1000000, 'a'));
  dir.Write("empty.dtsx", "");
  PosixFileSystem fs;
  // The path's case differs from the one written, so opening through PosixFileSystem must find
  // names regardless of case.
  EXPECT_EQ(Md5File(fs, dir.Sub("DATASETUP/package.DTSX")), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(Md5File(fs, dir.Sub("empty.dtsx")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, MissingFileHasNoDigest) {
  test::TempDir dir;
  PosixFileSystem fs;
  EXPECT_EQ(Md5File(fs, dir.Sub("missing.dtsx")), std::nullopt);
  EXPECT_EQ(LastError::Code(), ENOENT);
}

}  // namespace
}  // namespace tavo
