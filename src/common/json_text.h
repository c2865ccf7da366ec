#pragma once
// JSON text for the program's machine-readable output.
#include <string>
#include <string_view>

namespace tavo {

// `text` as a JSON string literal. Control characters, quotes and backslashes are
// escaped; well-formed UTF-8 passes as it is. A byte that is not part of well-formed
// UTF-8 (a Latin-1 name from a medium) becomes the escape of the lone surrogate
// U+DC80 to U+DCFF, the same byte-keeping rule as the settings store's: a reader
// gets the byte back by encoding with "surrogateescape" (Python) or its like.
std::string JsonString(std::string_view text);

// JsonString, or null for the empty text.
std::string JsonStringOrNull(std::string_view text);

}  // namespace tavo
