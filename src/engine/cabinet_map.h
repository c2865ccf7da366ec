#pragma once
// The cabinets of a run and how their names become keys.
#include <array>

namespace tavo {

// A cabinet whose name begins with a row's second name belongs to the chain of its
// first name and is keyed under the first name.
struct ChainTableRow {
  const char* first;
  const char* second;
};

inline constexpr std::array<ChainTableRow, 1> kChainTable{{{"HS2", "TPL"}}};

}  // namespace tavo
