/*
 * Fills a template in one left-to-right scan, trying the placeholders in list order at each
 * position.
 */
#include "platform/placeholders.h"

namespace tavo {

std::string FillPlaceholders(std::string_view text, const PlaceholderValues& values) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      // An empty name would match everywhere without advancing.
      if (!name.empty() && text.substr(pos).starts_with(name)) {
        out += value;
        pos += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

}  // namespace tavo
