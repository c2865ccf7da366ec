#pragma once
// The one-shot script evaluator of the control file.
//
// On Windows this object was an Active Scripting site with reference counting,
// QueryInterface and a parent window for the engine. None of that plumbing has a
// counterpart here: the interpreter is a library call that needs no site, so only
// the evaluation contract is kept.
#include <cstdint>
#include <string>

namespace tavo {

class ScriptEngine;

// Status codes of RunScript, with the values the callers know.
inline constexpr long kScriptOk = 0;
inline constexpr long kScriptFail = static_cast<int32_t>(0x80004005u);  // E_FAIL, negative

// Thrown when the completion value is an object, array or function: such a value
// has no text, and the callers decide what that means for them.
class ScriptConversionError : public std::exception {
 public:
  const char* what() const noexcept override { return "Type mismatch"; }
};

class CScript {
 public:
  explicit CScript(ScriptEngine& engine) : engine_(engine) {}

  // Evaluates `text` in a fresh interpreter. On success (status >= 0) `result`
  // holds the converted completion value (unchanged for null, empty for
  // undefined). On failure (negative status) `result` holds the failure text:
  // "%s\n[Line: %d] %s\n%s" for a script error. Throws ScriptConversionError for a
  // value that cannot become text.
  long RunScript(std::string text, std::string& result);

 private:
  ScriptEngine& engine_;
};

}  // namespace tavo
