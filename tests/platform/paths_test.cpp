/*
 * Table-driven checks of the path helpers: separator folding, joining, splitting into name,
 * directory and extension, and trailing-separator stripping. They also check CompareNumberRuns,
 * which compares the successive runs of digits in two strings.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(Paths, NormalizePathKeepsFirstCharacterAndFoldsSeparatorRuns) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"\\", "\\"},
      {"/", "/"},
      {"media\\CD1\\\\data\\x.mdb", "media/CD1/data/x.mdb"},
      {"/opt/tavo\\/\\log//", "/opt/tavo/log/"},
      // The first character is kept as it is, so a network path's leading
      // double separator still starts with two separators.
      {"\\\\server\\share\\x", "\\/server/share/x"},
      {"//server//share", "//server/share"},
      {"\\/x", "\\/x"},
  };
  // After the first character, each backslash becomes '/' and each run of separators collapses to
  // one; for example "/opt/tavo\\/\\log//" gives "/opt/tavo/log/".
  for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.input), c.expected) << c.input;
}

TEST(Paths, CompareNumberRunsComparesSuccessiveNumbers) {
  const struct {
    const char* a;
    const char* b;
    long long expected;
  } cases[] = {
      {"2009-01-15 10:00", "2009-02-01", -1},
      {"2009-02-01", "2009-01-15 10:00", 1},
      {"2009-01-15", "2009-01-12", 3},
      {"2009-01-15", "2009-01-15", 0},
      {"2009-01-15", "2009-01-15 10:00", -10},  // a ended: the missing number is 0
      {"2009-01-15 10:00", "2009-01-15", 10},   // b's missing number counts as 0
      {"1.0", "1", 0},
      {"v10", "v9", 1},
      {"007", "7", 0},
      {"abc", "xyz", 0},  // no numbers at all
      {"", "5", -5},
      {"5", "", 5},
      {"", "", 0},
  };
  // The result is the difference at the first pair of numbers that differ, so 15 against 12 gives
  // 3. A string that runs out of numbers counts as 0, so "" against "5" gives -5. Leading zeros do
  // not count, so "007" equals "7".
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNumberRuns(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(Paths, CompareNumberRunsSurvivesHugeNumbers) {
  // Only the sign is checked, since a 26-digit run does not fit in a long long.
  EXPECT_GT(CompareNumberRuns("99999999999999999999999999", "1"), 0);
  EXPECT_LT(CompareNumberRuns("1", "99999999999999999999999999"), 0);
}

TEST(Paths, JoinPathAddsOneSeparator) {
  EXPECT_EQ(JoinPath("/opt/tavo", "log"), "/opt/tavo/log");
  EXPECT_EQ(JoinPath("/opt/tavo/", "log"), "/opt/tavo/log");
  EXPECT_EQ(JoinPath("C:\\tavo\\", "log"), "C:\\tavo\\log");
  EXPECT_EQ(JoinPath("", "log"), "log");
}

TEST(Paths, SplitsFileNameDirectoryAndExtension) {
  const struct {
    const char* path;
    const char* name;
    const char* directory;
    const char* extension;
  } cases[] = {
      {"/media/CD1/HS2._.DE.CAB", "HS2._.DE.CAB", "/media/CD1", ".CAB"},
      {"data\\sub\\b.MDB", "b.MDB", "data\\sub", ".MDB"},
      {"readme", "readme", "", ""},
      {"/x", "x", "/", ""},
      {"dir.d/file", "file", "dir.d", ""},
      {"log/", "", "log", ""},
      {"archive.tar.gz", "archive.tar.gz", "", ".gz"},
  };
  // The extension comes only from the file name's last dot, so a dot in a directory name gives
  // none; a lone root separator stays as the directory.
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  }
}

TEST(Paths, StripTrailingSeparatorsNeverRemovesTheFirstCharacter) {
  EXPECT_EQ(StripTrailingSeparators("/opt/tavo/\\"), "/opt/tavo");
  EXPECT_EQ(StripTrailingSeparators("/"), "/");
  EXPECT_EQ(StripTrailingSeparators("//"), "/");
  EXPECT_EQ(StripTrailingSeparators("log"), "log");
  EXPECT_EQ(StripTrailingSeparators(""), "");
}

}  // namespace
}  // namespace tavo
