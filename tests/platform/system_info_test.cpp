/*
 * Checks the mapping from locale names to numeric LCIDs and the choice of which locale variable
 * decides the user's LCID. Also checks the conversion of a UTC timestamp to local time under the
 * zone set in TZ. ScopedEnv sets the variables for the length of a test, and tzset makes the C
 * library reread TZ after each change.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "support/scoped_env.h"

namespace tavo {
namespace {

TEST(SystemInfo, LcidFromLocaleName) {
  // The mapping ignores an encoding suffix such as ".UTF-8" and a modifier such as "@euro". It
  // accepts "-" as the separator and ignores letter case ("EN_gb"). C, POSIX, empty and unknown
  // names all give 1033.
  const struct {
    const char* locale;
    uint32_t lcid;
  } cases[] = {
      {"de_AT", 3079},       {"de_AT.UTF-8", 3079}, {"de_DE.UTF-8", 1031},
      {"de_DE@euro", 1031},  {"de-DE", 1031},       {"de_CH.UTF-8", 2055},
      {"fr_FR", 1036},       {"fr_CA", 3084},       {"nl_NL", 1043},
      {"nl_BE.UTF-8", 2067}, {"en_GB", 2057},       {"en_US.UTF-8", 1033},
      {"it_IT", 1040},       {"es_ES.UTF-8", 1034}, {"pt_BR", 1046},
      {"zh_TW.UTF-8", 1028}, {"EN_gb", 2057},
      // A country without its own entry falls back to the language's main locale.
      {"de_BE.UTF-8", 1031}, {"fr", 1036},
      {"C", 1033},           {"C.UTF-8", 1033},     {"POSIX", 1033},
      {"", 1033},            {"xx_YY", 1033},
  };
  for (const auto& c : cases) EXPECT_EQ(LcidFromLocaleName(c.locale), c.lcid) << c.locale;
}

TEST(SystemInfo, UserLcidTakesTheFirstNonEmptyLocaleVariable) {
  test::ScopedEnv env;
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    uint32_t lcid;
  } cases[] = {
      {"nl_NL.UTF-8", "fr_FR", "de_DE", 1043},
      {"", "fr_FR.UTF-8", "de_DE", 1036},
      {nullptr, nullptr, "de_AT.UTF-8", 3079},
      {"", "", "", 1033},
      {nullptr, nullptr, nullptr, 1033},
      {"C", nullptr, "de_DE", 1033},
  };
  PosixSystemInfo info;
  for (const auto& c : cases) {
    env.Set("LC_ALL", c.lcAll);
    env.Set("LC_MESSAGES", c.lcMessages);
    env.Set("LANG", c.lang);
    EXPECT_EQ(info.UserLcid(), c.lcid) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(SystemInfo, ToLocalTimeUsesTheLocalZone) {
  const struct {
    const char* zone;  // POSIX zone texts: no zone database needed
    LocalTime expected;
  } cases[] = {
      {"UTC0", {2009, 1, 13, 10, 0, 5}},
      {"CET-1", {2009, 1, 13, 11, 0, 5}},
      {"EST5", {2009, 1, 13, 5, 0, 5}},
  };
  PosixSystemInfo info;
  {
    test::ScopedEnv env;
    for (const auto& c : cases) {
      env.Set("TZ", c.zone);
      // Without tzset, the conversion could keep using the zone read before TZ changed.
      tzset();
      const LocalTime t = info.ToLocalTime(1231840805);  // 2009-01-13 10:00:05 UTC
      EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                (std::array{c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                            c.expected.minute, c.expected.second}))
          << c.zone;
    }
  }
  // Runs after ScopedEnv has restored TZ, so later tests convert with the original zone again.
  tzset();
}

}  // namespace
}  // namespace tavo
