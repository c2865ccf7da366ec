/*
 * Checks how DuktapeScriptEngine::Evaluate turns a program's completion value into a
 * ScriptOutcome. Booleans come back as -1 and 0. Numbers come back as short text. Strings come
 * back as UTF-8 that keeps embedded NULs and bytes that are not UTF-8. Dates, arrays and functions
 * are reported as not convertible. Failures must carry a source label, a line number, a
 * description and the text of that line, for errors found both while compiling and while running.
 * Most tests build a fresh engine; the byte test reuses one engine for all its programs.
 */
#include "platform/script_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tavo {
namespace {

using Kind = ScriptOutcome::Kind;

// Expected text is empty for kinds that carry no value (undefined, null, not convertible).
struct ValueCase {
  const char* program;
  Kind kind;
  const char* text;
};

class ScriptValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ScriptValueTest, ConvertsTheCompletionValue) {
  const ValueCase& c = GetParam();
  DuktapeScriptEngine engine;
  const ScriptOutcome outcome = engine.Evaluate(c.program);
  EXPECT_EQ(outcome.kind, c.kind) << c.program;
  EXPECT_EQ(outcome.text, c.text) << c.program;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ScriptValueTest,
    ::testing::Values(
        ValueCase{"true", Kind::kValue, "-1"}, ValueCase{"1 > 2", Kind::kValue, "0"},
        ValueCase{"42", Kind::kValue, "42"}, ValueCase{"-7", Kind::kValue, "-7"},
        ValueCase{"-0", Kind::kValue, "0"},
        ValueCase{"Math.pow(2,60)", Kind::kValue, "1152921504606846976"},
        ValueCase{"0.1+0.2", Kind::kValue, "0.3"}, ValueCase{"1/3", Kind::kValue, "0.333333333333333"},
        ValueCase{"1e21", Kind::kValue, "1e+21"}, ValueCase{"0/0", Kind::kValue, "NaN"},
        ValueCase{"-1/0", Kind::kValue, "-Infinity"},
        ValueCase{"'a\\u00e4\\ud83d\\ude00'", Kind::kValue, "a\xc3\xa4\xf0\x9f\x98\x80"},
        ValueCase{"'\xf0\x9f\x98\x80'.length", Kind::kValue, "2"},
        ValueCase{"var v;", Kind::kUndefined, ""}, ValueCase{"null", Kind::kNull, ""},
        ValueCase{"new Date(0)", Kind::kNotConvertible, ""},
        ValueCase{"[]", Kind::kNotConvertible, ""},
        ValueCase{"Math.max", Kind::kNotConvertible, ""}));

// The expected string is built with an explicit length of 3, so the comparison covers the byte
// after the NUL instead of stopping at it.
TEST(ScriptEngineTest, StringsWithNullCharactersKeepTheirLength) {
  DuktapeScriptEngine engine;
  EXPECT_EQ(engine.Evaluate("'x\\u0000y'").text, std::string("x\0y", 3));
}

// A medium on a Latin-1 mount: its path reaches a program as bytes that are not UTF-8.
TEST(ScriptEngineTest, BytesThatAreNotUtf8PassThroughStringsUnchanged) {
  // Replace and toUpperCase change only ASCII, so \xE4 survives. The length is 7 + 1 + 3 = 11:
  // each undecodable byte counts as one character.
  const std::pair<std::string, std::string> cases[] = {
      {"'/media/Datentr\xE4ger/' + 'CD1'", "/media/Datentr\xE4ger/CD1"},
      {"'Datentr\xE4ger'.length", "11"},
      {"'it\\'s H\xE4ndler'.replace(/'/g, \"''\").toUpperCase()", "IT''S H\xE4NDLER"},
      {"'\xFF\xC0\xAF' + '\xC3\xBC'", "\xFF\xC0\xAF\xC3\xBC"},
      {"'\xE4' === '\xE4' && '\xE4' !== '\xE5' ? 'apart' : 'mixed'", "apart"},
  };
  DuktapeScriptEngine engine;
  for (const auto& [program, value] : cases) {
    const ScriptOutcome outcome = engine.Evaluate(program);
    // Prints the error description so that a case failing to yield a value shows why.
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::kValue) << outcome.error.description;
    EXPECT_EQ(outcome.text, value) << program;
  }
}

// line counts from 0, and lineText is that line without its terminator.
struct ErrorCase {
  const char* program;
  const char* source;
  int line;
  const char* description;
  const char* lineText;
};

class ScriptErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrorTest, DescribesTheError) {
  const ErrorCase& c = GetParam();
  DuktapeScriptEngine engine;
  const ScriptOutcome outcome = engine.Evaluate(c.program);
  ASSERT_EQ(outcome.kind, Kind::kError) << c.program;
  EXPECT_EQ(outcome.error.source, c.source);
  EXPECT_EQ(outcome.error.line, c.line);
  EXPECT_EQ(outcome.error.description, c.description);
  EXPECT_EQ(outcome.error.lineText, c.lineText);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptErrorTest,
    ::testing::Values(
        // Lines end with CR LF, a lone CR or a lone LF alike.
        ErrorCase{"a=1;\r\nb=2;\rc=(;\nd", "JScript compilation error", 2,
                  "empty expression not allowed", "c=(;"},
        ErrorCase{"x=1;\nfunction f(){\n  throw new Error('bad');\n}\nf();",
                  "JScript runtime error", 2, "bad", "  throw new Error('bad');"},
        // A syntax error found while running is a run-time error.
        ErrorCase{"\nnew RegExp('(');", "JScript runtime error", 1,
                  "unexpected end of pattern", "new RegExp('(');"},
        // A thrown value that is no error object has no position.
        ErrorCase{"1;\nthrow 'plain';", "JScript runtime error", 0, "plain", "1;"}));

// Three thousand nested parentheses overflow the compiler before anything runs.
TEST(ScriptEngineTest, AnyErrorOfTheCompilerIsACompilationError) {
  // Too deeply nested for the compiler: not a syntax error, but found before running.
  const std::string nested = std::string(3000, '(') + "1" + std::string(3000, ')');
  DuktapeScriptEngine engine;
  const ScriptOutcome outcome = engine.Evaluate("1;\n" + nested);
  ASSERT_EQ(outcome.kind, Kind::kError);
  EXPECT_EQ(outcome.error.source, "JScript compilation error");
  EXPECT_EQ(outcome.error.line, 1);
  EXPECT_EQ(outcome.error.lineText, nested);
}

}  // namespace
}  // namespace tavo
