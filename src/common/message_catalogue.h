#pragma once
// The texts the program shows, in five languages: neutral (English), German,
// Spanish, French and Italian.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// The thread locale that chooses the language (SystemInfo::UserLcid at start-up).
// Until it is set, the neutral texts are used.
void SetAppStringLocale(uint32_t threadLocale);
// The application name that replaces "__APPNAME__" in the texts; empty at start.
void SetAppStringName(std::string appName);

// Text `id` in the language of the locale set above; empty for an unknown id.
std::string LoadAppString(int id);

// The same lookup for an explicit locale and application name. German (Austria)
// looks in the German table first; a language without a table of its own, and a
// text missing from the language's table, fall back to the neutral table.
std::string LookupAppString(int id, uint32_t threadLocale, std::string_view appName);

// `text` with "%1", "%2", ... replaced by the arguments in their order; a number
// without an argument stays as written.
std::string FormatAppString(std::string_view text, const std::vector<std::string>& args);

// `text` with every "__APPNAME__" replaced by `appName`.
std::string FillAppName(std::string_view text, std::string_view appName);

}  // namespace tavo
