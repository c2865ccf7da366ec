/*
 * Builds the one-line picture of the setup progress from a ProgressLineState: a bar with percent
 * and counts, then optional bytes, throughput, time left and status text. FormatProgressLine first
 * builds every part, then admits them one at a time in order of worth while the line stays within
 * columns - 1, and lays the admitted ones out in display order. The status text is cut from its
 * front and the whole line from its end. When cutting, each byte that is not a UTF-8 continuation
 * byte counts as one column.
 */
#include "ui/console/console_progress_line.h"

#include <algorithm>

#include "platform/text.h"
#include "ui/console/console_terminal.h"
#include "ui/console/console_texts.h"

namespace tavo {
namespace {

// The bar has 20 cells on terminals of 60 columns or more, 10 cells below that.
constexpr int kWideBarCells = 20;
constexpr int kNarrowBarCells = 10;
constexpr int kWideFrom = 60;
// The status is admitted by reserving only these 8 columns; at the end it gets all the room still
// left.
constexpr size_t kMinStatusColumns = 8;
constexpr std::string_view kEllipsis = "...";
constexpr std::string_view kSeparator = "  ";
// Before this, a throughput says more about the start than about the run.
constexpr auto kRateAfter = std::chrono::seconds(1);

int32_t ClampedPosition(const ProgressLineState& state) {
  // A negative maximum acts as 0, so the position is then held at 0.
  return std::clamp(state.position, int32_t{0}, std::max(state.maximum, int32_t{0}));
}

int Percent(const ProgressLineState& state) {
  if (state.maximum <= 0) return 0;
  // The 64-bit product keeps position * 100 from overflowing; 1234 of 4936 gives 123400 / 4936 =
  // 25.
  return static_cast<int>(int64_t{ClampedPosition(state)} * 100 / state.maximum);
}

std::string Bar(const ProgressLineState& state, int columns) {
  const int cells = columns >= kWideFrom ? kWideBarCells : kNarrowBarCells;
  // This rounds down and, with the position clamped, never exceeds cells: 1234 of 4936 on 20 cells
  // gives 24680 / 4936 = 5 '#' and 15 '.'.
  const int filled =
      state.maximum <= 0
          ? 0
          : static_cast<int>(int64_t{ClampedPosition(state)} * cells / state.maximum);
  return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
         FormatPrintf("%3d%%  %d/%d", Percent(state), ClampedPosition(state), state.maximum);
}

// The last `columns` columns of the text, led by "..." when cut.
std::string KeepEnd(const std::string& text, size_t columns) {
  if (TextColumns(text) <= columns) return text;
  if (columns <= kEllipsis.size()) return std::string(kEllipsis.substr(0, columns));
  size_t keep = columns - kEllipsis.size();
  size_t start = text.size();
  // The walk goes back over lead bytes only, so the cut never splits a UTF-8 sequence.
  while (start > 0 && keep > 0) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --keep;
  }
  return std::string(kEllipsis) + text.substr(start);
}

// The first `columns` columns of the text.
std::string KeepStart(const std::string& text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // This returns at the lead byte after `columns` characters: with 3 columns, "abcd" returns at
    // index 3 as "abc".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
      return text.substr(0, i);
    }
  }
  return text;
}

struct ByteUnit {
  int64_t size;
  const char* name;
};

// The unit that `bytes` is shown in: the largest it reaches.
ByteUnit UnitFor(int64_t bytes) {
  // The units are decimal and checked largest first; 999 bytes falls through to "B".
  constexpr ByteUnit kUnits[] = {{1'000'000'000, "GB"}, {1'000'000, "MB"}, {1'000, "kB"}};
  for (const ByteUnit& unit : kUnits) {
    if (bytes >= unit.size) return unit;
  }
  return {1, "B"};
}

std::string InUnit(int64_t bytes, const ByteUnit& unit) {
  // Whole bytes print as an integer; other units get one decimal, so 3'100'000 in MB prints "3.1".
  if (unit.size == 1) return std::to_string(bytes);
  return FormatPrintf("%.1f", static_cast<double>(bytes) / static_cast<double>(unit.size));
}

// "3.1/12.4 MB": both in the total's unit.
std::string BytesText(const ProgressLineState& state) {
  if (state.bytesTotal <= 0) return {};
  const ByteUnit unit = UnitFor(state.bytesTotal);
  // Both numbers use the total's unit: 500'000 of 12'400'000 prints "0.5/12.4 MB".
  const int64_t done = std::clamp(state.bytesDone, int64_t{0}, state.bytesTotal);
  return InUnit(done, unit) + "/" + InUnit(state.bytesTotal, unit) + " " + unit.name;
}

// Bytes a second so far; 0 while not known.
int64_t Rate(const ProgressLineState& state) {
  if (state.bytesTotal <= 0 || state.bytesDone <= 0 || state.elapsed < kRateAfter) return 0;
  // The elapsed time is at least 1 s here, so the division is safe. 3'000'000 bytes over 3000 ms
  // gives 1'000'000 B/s.
  return state.bytesDone * 1000 / state.elapsed.count();
}

std::string RateText(const ProgressLineState& state) {
  const int64_t rate = Rate(state);
  if (rate <= 0) return {};
  const ByteUnit unit = UnitFor(rate);
  return InUnit(rate, unit) + " " + unit.name + console_text::kPerSecond;
}

// "1:05 left", "2:03:07 left".
std::string TimeLeftText(const ProgressLineState& state) {
  const int64_t rate = Rate(state);
  if (rate <= 0) return {};
  const int64_t rest = std::max(state.bytesTotal - state.bytesDone, int64_t{0});
  // This rounds up: 9'400'000 bytes left at 1'000'000 B/s is 10 s, shown as "0:10".
  const int64_t seconds = (rest + rate - 1) / rate;
  const std::string clock =
      seconds >= 3600 ? FormatPrintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                     static_cast<long long>(seconds / 60 % 60),
                                     static_cast<long long>(seconds % 60))
                      : FormatPrintf("%lld:%02lld", static_cast<long long>(seconds / 60),
                                     static_cast<long long>(seconds % 60));
  return clock + console_text::kTimeLeft;
}

}  // namespace

std::string StatusDisplayText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Only bytes below 0x20 and DEL are blanked. Bytes from 0x80 up stay, so UTF-8 text survives.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(TrimAnyOf(shown, " "));
}

int ProgressMilestone(const ProgressLineState& state) {
  // -1 differs from every percent, so showing or hiding the bar also counts as a change.
  return state.barShown ? Percent(state) : -1;
}

std::string FormatProgressLine(const ProgressLineState& state, int columns) {
  // The width is at least 1, even for a terminal that reports 0 or 1 columns.
  const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
  const std::string status = StatusDisplayText(state.status);
  // Without a bar, the status keeps its end within the width.
  if (!state.barShown) return KeepEnd(status, width);
  const std::string bar = Bar(state, columns);
  const std::string bytes = BytesText(state);
  const std::string rate = RateText(state);
  const std::string left = TimeLeftText(state);
  // Taken in the order of their worth while they fit; shown in the line's order.
  size_t used = TextColumns(bar);
  const auto take = [&](const std::string& part, size_t columnsNeeded) {
    // A part that does not fit uses no room, so a later, shorter part may still be taken.
    if (part.empty() || used + kSeparator.size() + columnsNeeded > width) return false;
    used += kSeparator.size() + columnsNeeded;
    return true;
  };
  const bool showLeft = take(left, TextColumns(left));
  const bool showBytes = take(bytes, TextColumns(bytes));
  const bool showStatus = take(status, kMinStatusColumns);
  const bool showRate = take(rate, TextColumns(rate));
  std::string line = bar;
  for (const auto& [shown, part] :
       {std::pair{showBytes, &bytes}, std::pair{showRate, &rate}, std::pair{showLeft, &left}}) {
    if (shown) line += std::string(kSeparator) + *part;
  }
  if (showStatus) {
    const size_t before = TextColumns(line) + kSeparator.size();
    // The bytes before this include the 8 columns reserved for the status, so width - before is at
    // least 8.
    line += std::string(kSeparator) + KeepEnd(status, width - before);
  }
  // On narrow terminals the bar alone can exceed the width; this cuts the line's end.
  return KeepStart(line, width);
}

}  // namespace tavo
