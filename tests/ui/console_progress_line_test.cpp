#include "ui/console/console_progress_line.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(ConsoleProgressLineTest, Lines) {
  struct Case {
    ProgressLineState state;
    int columns;
    std::string line;
  };
  const Case cases[] = {
      // Before the extraction: only the status text.
      {{false, 0, 0, "\texecute : SHELL"}, 80, "execute : SHELL"},
      {{false, 0, 0, ""}, 80, ""},
      {{true, 5678, 1234, "data\\x.mdb"},
       80,
       "[####................]  21%  1234/5678  data\\x.mdb"},
      {{true, 5678, 0, ""}, 80, "[....................]   0%  0/5678"},
      {{true, 0, 0, ""}, 80, "[....................]   0%  0/0"},
      // Out of range positions are shown at the ends.
      {{true, 10, 12, ""}, 80, "[####################] 100%  10/10"},
      {{true, 10, -3, ""}, 80, "[....................]   0%  0/10"},
      // Narrow terminals: a shorter bar, the status text keeps its end.
      {{true, 10, 5, "C:\\data\\a rather long directory\\and a file.mdb"},
       40,
       "[#####.....]  50%  5/10  ... a file.mdb"},
      {{false, 0, 0, "C:\\data\\Größe und Übersicht.mdb"}, 21, "...und Übersicht.mdb"},
      // No room left for a readable status text: none.
      {{true, 10, 5, "data\\x.mdb"}, 30, "[#####.....]  50%  5/10"},
      {{true, 10, 5, ""}, 10, "[#####..."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(FormatProgressLine(row.state, row.columns), row.line);
  }
}

TEST(ConsoleProgressLineTest, BytesThroughputAndTimeLeftOnceKnown) {
  using std::chrono::milliseconds;
  struct Case {
    int64_t bytesDone, bytesTotal;
    milliseconds elapsed;
    int columns;
    std::string line;
  };
  const Case cases[] = {
      // No total yet: files only.
      {0, 0, milliseconds(5000), 100, "[#####...............]  25%  1/4  data\\x.mdb"},
      // Within the first second: bytes, no throughput yet.
      {512, 2048, milliseconds(900), 100,
       "[#####...............]  25%  1/4  0.5/2.0 kB  data\\x.mdb"},
      {512, 900, milliseconds(900), 100,
       "[#####...............]  25%  1/4  512/900 B  data\\x.mdb"},
      {3'100'000, 12'400'000, milliseconds(3000), 120,
       "[#####...............]  25%  1/4  3.1/12.4 MB  1.0 MB/s  0:10 left  data\\x.mdb"},
      {2'000'000'000, 9'500'000'000, milliseconds(1000), 120,
       "[#####...............]  25%  1/4  2.0/9.5 GB  2.0 GB/s  0:04 left  data\\x.mdb"},
      {1'000, 7'201'000, milliseconds(1000), 120,
       "[#####...............]  25%  1/4  0.0/7.2 MB  1.0 kB/s  2:00:00 left  data\\x.mdb"},
      // Short of room: the throughput goes first, then the status text, the bytes.
      {3'100'000, 12'400'000, milliseconds(3000), 70,
       "[#####...............]  25%  1/4  3.1/12.4 MB  0:10 left  data\\x.mdb"},
      {3'100'000, 12'400'000, milliseconds(3000), 60,
       "[#####...............]  25%  1/4  3.1/12.4 MB  0:10 left"},
      {3'100'000, 12'400'000, milliseconds(3000), 45,
       "[##........]  25%  1/4  0:10 left  ...\\x.mdb"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    ProgressLineState state{true, 4, 1, "data\\x.mdb"};
    state.bytesDone = row.bytesDone;
    state.bytesTotal = row.bytesTotal;
    state.elapsed = row.elapsed;
    EXPECT_EQ(FormatProgressLine(state, row.columns), row.line);
  }
}

TEST(ConsoleProgressLineTest, MilestoneIsThePercentageShown) {
  EXPECT_EQ(ProgressMilestone({false, 100, 50, "x"}), -1);
  EXPECT_EQ(ProgressMilestone({true, 200, 99, "x"}), 49);
  EXPECT_EQ(ProgressMilestone({true, 200, 100, "y"}), 50);
  EXPECT_EQ(ProgressMilestone({true, 200, 999, ""}), 100);
}

}  // namespace
}  // namespace tavo
