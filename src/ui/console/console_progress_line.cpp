#include "ui/console/console_progress_line.h"

#include <algorithm>

#include "platform/text.h"
#include "ui/console/console_terminal.h"

namespace tavo {
namespace {

constexpr int kWideBarCells = 20;
constexpr int kNarrowBarCells = 10;
constexpr int kWideFrom = 60;
constexpr size_t kMinStatusColumns = 8;
constexpr std::string_view kEllipsis = "...";

int32_t ClampedPosition(const ProgressLineState& state) {
  return std::clamp(state.position, int32_t{0}, std::max(state.maximum, int32_t{0}));
}

int Percent(const ProgressLineState& state) {
  if (state.maximum <= 0) return 0;
  return static_cast<int>(int64_t{ClampedPosition(state)} * 100 / state.maximum);
}

std::string Bar(const ProgressLineState& state, int columns) {
  const int cells = columns >= kWideFrom ? kWideBarCells : kNarrowBarCells;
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
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

std::string StatusDisplayText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(TrimAnyOf(shown, " "));
}

int ProgressMilestone(const ProgressLineState& state) {
  return state.barShown ? Percent(state) : -1;
}

std::string FormatProgressLine(const ProgressLineState& state, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
  const std::string status = StatusDisplayText(state.status);
  if (!state.barShown) return KeepEnd(status, width);
  std::string line = Bar(state, columns);
  const size_t used = TextColumns(line) + 2;
  if (!status.empty() && width >= used + kMinStatusColumns) {
    line += "  " + KeepEnd(status, width - used);
  }
  return KeepStart(line, width);
}

}  // namespace tavo
