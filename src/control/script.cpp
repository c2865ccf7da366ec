/*
 * Turns each outcome of the script engine into RunScript's status code and result text.
 */
#include "control/script.h"


#include "platform/script_engine.h"

namespace tavo {
namespace {

std::string FormatScriptError(const ScriptError& error) {
  return error.source + "\n[Line: " + std::to_string(error.line) + "] " + error.description +
         "\n" + error.lineText;
}

}  // namespace

long CScript::RunScript(std::string text, std::string& result) {
  if (!engine_.Available()) {
    result = "Unsupported script engine";
    return kScriptFail;
  }
  const ScriptOutcome outcome = engine_.Evaluate(text);
  switch (outcome.kind) {
    case ScriptOutcome::Kind::kEngineFailure:
      result = "ERROR in RunScript";
      return kScriptFail;
    case ScriptOutcome::Kind::kError:
      result = FormatScriptError(outcome.error);
      return kScriptFail;
    case ScriptOutcome::Kind::kNotConvertible:
      // An object result gets no status code: it leaves by exception, and result is untouched.
      throw ScriptConversionError();
    case ScriptOutcome::Kind::kNull:
      // Null leaves the caller's text as it was.
      return kScriptOk;
    case ScriptOutcome::Kind::kUndefined:
      result.clear();
      return kScriptOk;
    case ScriptOutcome::Kind::kValue:
      result = outcome.text;
      return kScriptOk;
  }
  // Reached only for a kind outside the enumeration, which counts as success with result
  // unchanged.
  return kScriptOk;
}

}  // namespace tavo
