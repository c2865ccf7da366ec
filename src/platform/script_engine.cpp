#include "platform/script_engine.h"

#include <duktape.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/text.h"

namespace tavo {
namespace {

constexpr const char* kCompilationError = "JScript compilation error";
constexpr const char* kRuntimeError = "JScript runtime error";

// Owns one interpreter heap for exactly one evaluation, so nothing a program
// defines is seen by the next one.
class Heap {
 public:
  Heap() : ctx_(duk_create_heap_default()) {}
  ~Heap() {
    if (ctx_ != nullptr) duk_destroy_heap(ctx_);
  }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  duk_context* get() const { return ctx_; }

 private:
  duk_context* ctx_;
};

std::string StringAt(duk_context* ctx, duk_idx_t index) {
  duk_size_t size = 0;
  const char* data = duk_get_lstring(ctx, index, &size);
  return data == nullptr ? std::string() : std::string(data, size);
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Integral values print in full decimal as long as they fit a 64-bit integer.
  if (value == std::trunc(value) && std::fabs(value) < 9.2e18) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

ScriptOutcome ConvertCompletionValue(duk_context* ctx) {
  ScriptOutcome outcome;
  switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NONE:
      outcome.kind = ScriptOutcome::Kind::kUndefined;
      break;
    case DUK_TYPE_NULL:
      outcome.kind = ScriptOutcome::Kind::kNull;
      break;
    case DUK_TYPE_BOOLEAN:
      outcome.kind = ScriptOutcome::Kind::kValue;
      outcome.text = duk_get_boolean(ctx, -1) ? "-1" : "0";
      break;
    case DUK_TYPE_NUMBER:
      outcome.kind = ScriptOutcome::Kind::kValue;
      outcome.text = NumberText(duk_get_number(ctx, -1));
      break;
    case DUK_TYPE_STRING:
      outcome.kind = ScriptOutcome::Kind::kValue;
      outcome.text = CesuToUtf8(StringAt(ctx, -1));
      break;
    default:  // objects, arrays, functions, buffers, pointers
      outcome.kind = ScriptOutcome::Kind::kNotConvertible;
      break;
  }
  return outcome;
}

// Runs inside duk_safe_call: the error's properties may be getters, and anything
// that throws outside a protected call would end the process. Replaces the error
// value with [name, message, lineNumber] as plain values.
duk_ret_t ReadErrorProperties(duk_context* ctx, void*) {
  if (!duk_is_object(ctx, -1)) {
    // A thrown primitive ("throw 5") carries no name and no position.
    duk_push_undefined(ctx);
    duk_dup(ctx, -2);
    duk_safe_to_string(ctx, -1);
    duk_push_int(ctx, 0);
    return 3;
  }
  duk_get_prop_string(ctx, -1, "name");
  duk_safe_to_string(ctx, -1);
  duk_get_prop_string(ctx, -2, "message");
  duk_safe_to_string(ctx, -1);
  duk_get_prop_string(ctx, -3, "lineNumber");
  duk_push_int(ctx, duk_is_number(ctx, -1) ? duk_get_int(ctx, -1) : 0);
  duk_remove(ctx, -2);
  return 3;
}

// Compile errors append their position to the message ("... (line 3)"); the
// line is reported separately.
std::string WithoutLineSuffix(std::string message) {
  const size_t open = message.rfind(" (line ");
  if (open != std::string::npos && !message.empty() && message.back() == ')') {
    message.erase(open);
  }
  return message;
}

// Text of the 0-based line `line`; CR LF, lone CR and lone LF each end a line,
// as they do for the interpreter's line count.
std::string LineText(std::string_view program, int line) {
  size_t start = 0;
  for (int current = 0; current < line; ++current) {
    const size_t end = program.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return {};
    start = end + ((program[end] == '\r' && end + 1 < program.size() &&
                    program[end + 1] == '\n') ? 2 : 1);
  }
  const size_t end = program.find_first_of("\r\n", start);
  return std::string(program.substr(start, end == std::string_view::npos ? end : end - start));
}

ScriptOutcome ErrorOutcome(duk_context* ctx, const std::string& program, bool compiling) {
  ScriptOutcome outcome;
  outcome.kind = ScriptOutcome::Kind::kError;
  if (duk_safe_call(ctx, ReadErrorProperties, nullptr, 1, 3) != DUK_EXEC_SUCCESS) {
    outcome.error.source = compiling ? kCompilationError : kRuntimeError;
    outcome.error.lineText = LineText(program, 0);
    return outcome;
  }
  const std::string name = duk_is_string(ctx, -3) ? StringAt(ctx, -3) : std::string();
  const int lineNumber = duk_get_int(ctx, -1);
  // Whatever stops the compiler (a syntax error, its recursion limit) is a
  // compilation error; a SyntaxError thrown while running (new RegExp) is not.
  outcome.error.source = compiling ? kCompilationError : kRuntimeError;
  outcome.error.description = CesuToUtf8(WithoutLineSuffix(StringAt(ctx, -2)));
  outcome.error.line = lineNumber > 0 ? lineNumber - 1 : 0;
  outcome.error.lineText = LineText(program, outcome.error.line);
  return outcome;
}

}  // namespace

ScriptOutcome DuktapeScriptEngine::Evaluate(const std::string& program) {
  Heap heap;
  duk_context* ctx = heap.get();
  if (ctx == nullptr) {
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::kEngineFailure;
    return outcome;
  }
  // The interpreter takes text as CESU-8 and refuses bytes that are not UTF-8; a
  // path from an 8-bit mount passes through as lone surrogates and comes back whole.
  const std::string source = KeepBytesAsSurrogates(program);
  duk_push_lstring(ctx, source.data(), source.size());
  duk_push_string(ctx, "input");
  if (duk_pcompile(ctx, 0) != DUK_EXEC_SUCCESS) return ErrorOutcome(ctx, program, true);
  if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) return ErrorOutcome(ctx, program, false);
  return ConvertCompletionValue(ctx);
}

}  // namespace tavo
