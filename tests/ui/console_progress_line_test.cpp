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

TEST(ConsoleProgressLineTest, MilestoneIsThePercentageShown) {
  EXPECT_EQ(ProgressMilestone({false, 100, 50, "x"}), -1);
  EXPECT_EQ(ProgressMilestone({true, 200, 99, "x"}), 49);
  EXPECT_EQ(ProgressMilestone({true, 200, 100, "y"}), 50);
  EXPECT_EQ(ProgressMilestone({true, 200, 999, ""}), 100);
}

}  // namespace
}  // namespace tavo
