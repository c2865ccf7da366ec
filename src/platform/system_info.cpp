/*
 * Answers facts about the POSIX host: its name, the user's locale as a Windows LCID, local time,
 * this program's path and effective user id, plus a monotonic millisecond clock. A locale name
 * loses its encoding and modifier and is then matched exactly against the product's cultures, then
 * the further table. Failing that, the primary locale of its language is used, and 1033 is
 * returned when nothing matches.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/text.h"

namespace tavo {
namespace {

// The en-US row of kProductCultures.
constexpr uint32_t kDefaultLcid = 1033;

// Windows identifiers of further locales a Linux system names; the product's own
// cultures are looked at first.
constexpr CultureRow kOtherLocales[] = {
    {"de-AT", 3079}, {"de-CH", 2055}, {"de-LU", 4103}, {"de-LI", 5127},
    {"fr-BE", 2060}, {"fr-CH", 4108}, {"fr-LU", 5132}, {"it-CH", 2064},
    {"en-AU", 3081}, {"en-CA", 4105}, {"en-IE", 6153}, {"en-NZ", 5129},
    {"en-ZA", 7177}, {"es-MX", 2058}, {"es-AR", 11274}, {"sv-FI", 2077},
    {"nn-NO", 2068}, {"sr-RS", 10266}, {"zh-HK", 3076},
};

// The identifier of the first locale that `matches`.
template <typename Match>
std::optional<uint32_t> FirstLcid(Match matches) {
  // Product rows are tried first, so they win over a further locale of the same name.
  for (const CultureRow& row : kProductCultures) {
    if (matches(row)) return row.lcid;
  }
  for (const CultureRow& row : kOtherLocales) {
    if (matches(row)) return row.lcid;
  }
  return std::nullopt;
}

// "de_AT.UTF-8@euro" and "de-AT" both become "de-AT".
std::string CultureOf(const std::string& locale) {
  // find_first_of gives npos when neither character occurs, and substr then keeps the whole
  // string.
  std::string culture = locale.substr(0, locale.find_first_of(".@"));
  for (char& c : culture) {
    if (c == '_') c = '-';
  }
  return culture;
}

// The main locale of a language is the one whose sublanguage is 1 ("de" → de-DE).
bool IsPrimaryOfLanguage(const CultureRow& entry, std::string_view language) {
  const std::string_view name(entry.name);
  // The sublanguage is the LCID shifted right by 10: de-DE 1031 gives 1, de-AT 3079 gives 3. For
  // "zh", zh-TW 1028 gives 1 while zh-CN 2052 gives 2, so zh-TW is chosen.
  return (entry.lcid >> 10) == 1 && name.size() > language.size() &&
         name[language.size()] == '-' && StartsWithNoCase(name, language);
}

}  // namespace

uint32_t LcidFromLocaleName(const std::string& locale) {
  const std::string culture = CultureOf(locale);
  if (culture.empty()) return kDefaultLcid;
  const auto exact = [&](const CultureRow& row) { return EqualsNoCase(row.name, culture); };
  if (auto lcid = FirstLcid(exact)) return *lcid;
  const std::string language = culture.substr(0, culture.find('-'));
  if (language.size() < 2) return kDefaultLcid;  // "C" and the like
  // "de_BE" has no exact row, so the language "de" leads to de-DE, 1031.
  return FirstLcid([&](const CultureRow& row) { return IsPrimaryOfLanguage(row, language); })
      .value_or(kDefaultLcid);
}

std::string PosixSystemInfo::ComputerName() const {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is never written and stays zero, so `name` ends in a terminator even when the
  // name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

uint32_t PosixSystemInfo::UserLcid() const {
  // The first set, non-empty variable decides; an empty one is passed over.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LcidFromLocaleName(value);
  }
  return kDefaultLcid;
}

LocalTime PosixSystemInfo::Now() const { return ToLocalTime(std::time(nullptr)); }

LocalTime PosixSystemInfo::ToLocalTime(std::time_t time) const {
  std::tm parts{};
  localtime_r(&time, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string PosixSystemInfo::ProgramPath() const {
  char path[PATH_MAX + 1] = {};
  // readlink writes no terminator, so the returned length sizes the string.
  const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

void SteadyClock::SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t SteadyClock::NowMs() const {
  // The steady clock's epoch is unspecified, so only differences between two results mean
  // anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t PosixSystemInfo::UserId() const { return static_cast<uint32_t>(geteuid()); }

}  // namespace tavo
