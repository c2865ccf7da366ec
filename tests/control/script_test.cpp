/*
 * Checks how CScript::RunScript turns the value of a script's last expression into text and a
 * status, using a real interpreter and a failing engine. Each run builds a fresh CScript over an
 * engine. The result goes into the caller's string, which a null value leaves untouched. Errors
 * give kScriptFail and text with the error kind, a zero-based line number and the failing source
 * line.
 */
#include "control/script.h"

#include <gtest/gtest.h>

#include "platform/script_engine.h"

namespace tavo {
namespace {

struct Case {
  const char* name;
  const char* text;
  long status;
  const char* result;
};

class ScriptCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptCaseTest, EvaluatesTheLastExpression) {
  const Case& c = GetParam();
  DuktapeScriptEngine engine;
  CScript script(engine);
  // Seeded so that the null case can show the caller's text is left as it was.
  std::string result = "before";
  const long status = script.RunScript(c.text, result);
  EXPECT_EQ(status, c.status);
  // Callers tell failure by a negative status.
  EXPECT_EQ(status < 0, c.status == kScriptFail);
  EXPECT_EQ(result, c.result);
}

// Booleans become -1 and 0, and 0.1+0.2 prints as "0.3". The value of the last expression
// statement is used, so in "7;\nvar q=9;" the trailing var leaves 7. Line numbers count from zero:
// the error on the third line is reported as "Line: 2".
INSTANTIATE_TEST_SUITE_P(
    Values, ScriptCaseTest,
    ::testing::Values(
        Case{"Number", "1", kScriptOk, "1"},
        Case{"String", "'abc'", kScriptOk, "abc"},
        Case{"True", "true", kScriptOk, "-1"},
        Case{"False", "false", kScriptOk, "0"},
        Case{"CallReturningNothing", "function f(){}\r\nf()", kScriptOk, ""},
        Case{"Fraction", "0.1+0.2", kScriptOk, "0.3"},
        Case{"LastExpressionStatement", "7;\nvar q=9;", kScriptOk, "7"},
        Case{"NullKeepsTheCallersText", "null", kScriptOk, "before"},
        Case{"SyntaxErrorOnTheThirdLine", "var a=1;\r\nvar b=2;\r\nvar c=(;\r\nc",
             kScriptFail,
             "JScript compilation error\n[Line: 2] empty expression not allowed\nvar c=(;"},
        Case{"RuntimeError", "var a=1;\r\nundefinedFunction(a);", kScriptFail,
             "JScript runtime error\n[Line: 1] identifier 'undefinedFunction' undefined\n"
             "undefinedFunction(a);"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Two CScripts over one engine: a function defined in the first run is unknown in the second.
TEST(ScriptTest, NothingSurvivesIntoTheNextEvaluation) {
  DuktapeScriptEngine engine;
  std::string result;
  ASSERT_EQ(CScript(engine).RunScript("function kept(){return 5;}\r\nkept()", result), kScriptOk);
  ASSERT_EQ(result, "5");

  const long status = CScript(engine).RunScript("kept()", result);
  EXPECT_EQ(status, kScriptFail);
  // The failing call is on the first line, so the zero-based number is 0.
  EXPECT_EQ(result, "JScript runtime error\n[Line: 0] identifier 'kept' undefined\nkept()");
}

TEST(ScriptTest, AnObjectResultCannotBecomeText) {
  DuktapeScriptEngine engine;
  std::string result;
  for (const char* text : {"({a:1})", "[1,2]", "(function(){})"}) {
    // Objects, arrays and functions throw ScriptConversionError instead of returning a status.
    EXPECT_THROW(CScript(engine).RunScript(text, result), ScriptConversionError) << text;
  }
}

// Stands in for an interpreter that is missing or cannot be set up.
class BrokenEngine : public ScriptEngine {
 public:
  explicit BrokenEngine(bool available) : available_(available) {}
  bool Available() const override { return available_; }
  ScriptOutcome Evaluate(const std::string&) override {
    ++evaluations;
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::kEngineFailure;
    return outcome;
  }
  // Counts Evaluate calls so a test can show that none was made.
  int evaluations = 0;

 private:
  bool available_;
};

TEST(ScriptTest, AMissingEngineIsReportedWithoutEvaluating) {
  BrokenEngine engine(false);
  std::string result;
  // When the engine reports itself unavailable, RunScript fails with a fixed message and never
  // calls Evaluate.
  EXPECT_EQ(CScript(engine).RunScript("1", result), kScriptFail);
  EXPECT_EQ(result, "Unsupported script engine");
  EXPECT_EQ(engine.evaluations, 0);
}

TEST(ScriptTest, AnEngineThatCannotBeSetUpIsReported) {
  BrokenEngine engine(true);
  std::string result;
  // An available engine whose evaluation reports kEngineFailure gives the generic "ERROR in
  // RunScript" text.
  EXPECT_EQ(CScript(engine).RunScript("1", result), kScriptFail);
  EXPECT_EQ(result, "ERROR in RunScript");
}

}  // namespace
}  // namespace tavo
