#pragma once
// Filling named placeholders into a text template.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

// A placeholder and the text that replaces it.
using PlaceholderValues = std::vector<std::pair<std::string_view, std::string_view>>;

// Replaces every occurrence of each placeholder (case-sensitive) in one pass over
// `text`. Inserted values are never scanned again, so a value that happens to hold
// another placeholder's name (a path holding "@PWD") stays exactly as given. Where
// two placeholders start at the same place, the one listed first wins.
std::string FillPlaceholders(std::string_view text, const PlaceholderValues& values);

}  // namespace tavo
