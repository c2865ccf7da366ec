#pragma once
// Evaluates one script program per call, in a fresh interpreter.
#include <string>

namespace tavo {

struct ScriptError {
  std::string source;       // "JScript compilation error" or "JScript runtime error"
  int line = 0;             // 0-based, counted from the first line of the program
  std::string description;
  std::string lineText;     // the text of that line
};

struct ScriptOutcome {
  enum class Kind {
    kValue,           // `text` holds the converted completion value
    kUndefined,       // completion value undefined (text empty)
    kNull,            // completion value null
    kNotConvertible,  // an object, array or function
    kError,           // `error` describes it
    kEngineFailure,   // no interpreter could be set up for this evaluation
  };
  Kind kind = Kind::kUndefined;
  std::string text;
  ScriptError error;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  // False when no interpreter can be created.
  virtual bool Available() const = 0;
  // Completion value of the last expression statement: true "-1", false "0",
  // integers in decimal, other numbers with 15 significant digits, strings as they are.
  virtual ScriptOutcome Evaluate(const std::string& program) = 0;
};

class DuktapeScriptEngine final : public ScriptEngine {
 public:
  bool Available() const override { return true; }
  ScriptOutcome Evaluate(const std::string& program) override;
};

}  // namespace tavo
