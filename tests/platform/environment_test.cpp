/*
 * Tests PosixEnvironment against the real process environment, with ScopedEnv setting each
 * variable or, given nullptr, clearing it. Get is expected to find a variable whatever the case of
 * the name asked for. Expand is expected to replace only %NAME% references to variables that
 * exist, and to give TEMP and TMP from TMPDIR, else /tmp, when they are unset.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace tavo {
namespace {

using test::ScopedEnv;

TEST(Environment, GetReadsTheProcessEnvironment) {
  ScopedEnv env;
  env.Set("TAVO_TEST_VAR", "medium");
  env.Set("TAVO_TEST_MISSING", nullptr);
  PosixEnvironment environment;
  EXPECT_EQ(environment.Get("TAVO_TEST_VAR"), "medium");
  // Windows names ignore case; the control files were written for that.
  EXPECT_EQ(environment.Get("Tavo_Test_Var"), "medium");
  EXPECT_EQ(environment.Get("TAVO_TEST_MISSING"), std::nullopt);
  // An empty name matches no variable.
  EXPECT_EQ(environment.Get(""), std::nullopt);
}

TEST(Environment, ExpandReplacesKnownVariablesOnly) {
  ScopedEnv env;
  env.Set("TAVO_TEST_VAR", "/opt/x");
  env.Set("TAVO_TEST_EMPTY", "");
  env.Set("TAVO_TEST_MISSING", nullptr);
  PosixEnvironment environment;
  // "%TAVO_TEST_MISSING%TAVO_TEST_VAR%" gives "%TAVO_TEST_MISSING/opt/x": the unknown reference
  // stays as written, and its closing % opens the next reference; likewise in
  // "100%%TAVO_TEST_VAR%" the empty name between the two % is kept and the second % opens
  // TAVO_TEST_VAR. An unclosed reference is left as is.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%TAVO_TEST_VAR%\\bin", "/opt/x\\bin"},
      {"%tavo_test_var%", "/opt/x"},
      {"a%TAVO_TEST_VAR%b%TAVO_TEST_VAR%c", "a/opt/xb/opt/xc"},
      {"[%TAVO_TEST_EMPTY%]", "[]"},
      {"%TAVO_TEST_MISSING%", "%TAVO_TEST_MISSING%"},
      {"%TAVO_TEST_MISSING%TAVO_TEST_VAR%", "%TAVO_TEST_MISSING/opt/x"},
      {"100%%TAVO_TEST_VAR%", "100%/opt/x"},
      {"%%", "%%"},
      {"%", "%"},
      {"50% off", "50% off"},
      {"%TAVO_TEST_VAR", "%TAVO_TEST_VAR"},
  };
  for (const auto& c : cases) EXPECT_EQ(environment.Expand(c.text), c.expected) << c.text;
}

TEST(Environment, TempFallsBackToTmpdirThenTmp) {
  ScopedEnv env;
  env.Set("TEMP", nullptr);
  env.Set("TMP", nullptr);
  // TEMP and TMP are both unset, so both take TMPDIR's value; the backslash after the reference is
  // left untouched.
  env.Set("TMPDIR", "/var/tmp/tavo");
  PosixEnvironment environment;
  EXPECT_EQ(environment.Expand("%TEMP%\\~setup~tmp.bat"), "/var/tmp/tavo\\~setup~tmp.bat");
  EXPECT_EQ(environment.Expand("%TMP%"), "/var/tmp/tavo");

  // These changes come after the PosixEnvironment was made and are still seen, so Expand must read
  // the environment at each call; an empty TMPDIR counts as unset and gives /tmp.
  env.Set("TMPDIR", nullptr);
  EXPECT_EQ(environment.Expand("%TEMP%"), "/tmp");
  env.Set("TMPDIR", "");
  EXPECT_EQ(environment.Expand("%Temp%"), "/tmp");

  // Once TEMP is set, its own value wins over the fallbacks.
  env.Set("TEMP", "/srv/temp");
  EXPECT_EQ(environment.Expand("%TEMP%"), "/srv/temp");
}

}  // namespace
}  // namespace tavo
