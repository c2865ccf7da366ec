// Cost of one cabinet decision's script: the control file's header plus a 1 KB
// item script, evaluated in a fresh interpreter each time, 1000 times per
// iteration (a medium with 1000 cabinets asks this many times).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "control/script.h"
#include "platform/script_engine.h"

namespace {

// Each benchmark iteration repeats the evaluation this many times, and the evaluations counter
// below multiplies by it as well.
constexpr int kEvaluations = 1000;

// The item script reads these globals. The language and brand lists start and end with commas, so
// indexOf(',' + x + ',') matches only a whole entry: ",de-DE," is found, while "e-D" alone is not.
std::string Header() {
  return "var sLanguages=\",de-DE,en-GB,fr-FR,\";\r\n"
         "var sBrands=\",A,B,\";\r\n"
         "var tavoRoot='/opt/tavo/';\r\n"
         "var cabSource='/media/cdrom/CD1';\r\n"
         "var aConfiguration='A-1-35-7-3'.split('-');\r\n"
         "var fileList=null;\r\nvar regValue=null;\r\n"
         "function makePath(p){return p.length<2 ? p : "
         "p.substr(0,2)+p.substr(2).replace(/\\\\\\\\/g,\"\\\\\");}\r\n";
}

// About 1 KB: the kind of test an item makes on a cabinet name.
std::string ItemScript() {
  // Worked case: "TPL_A_deDE.cab" becomes parts TPL, A, DEDE, and lang becomes "de-DE", which is
  // listed. Brand A is listed. aConfiguration[3] is "7", and TPL's bit 1 is set in 7. The root is
  // not empty, so the script returns 1.
  std::string script =
      "function test(name){\r\n"
      "  var n = name.toUpperCase();\r\n"
      "  var parts = n.replace(/\\.CAB$/, '').split('_');\r\n"
      "  if (parts.length < 3) return 1;\r\n"
      "  var lang = parts[2].substr(0, 2).toLowerCase() + '-' + parts[2].substr(2);\r\n"
      "  if (sLanguages.indexOf(',' + lang + ',') < 0) return 0;\r\n"
      "  var brand = parts[1].charAt(0);\r\n"
      "  if (brand != '_' && sBrands.indexOf(',' + brand + ',') < 0) return 0;\r\n"
      "  var media = parseInt(aConfiguration[3], 10);\r\n"
      "  var wanted = { 'TPL': 1, 'HS2': 2, 'TPL2': 4 };\r\n"
      "  var bit = wanted[parts[0]];\r\n"
      "  if (bit && (media & bit) == 0) return 0;\r\n"
      "  var root = makePath(tavoRoot + 'data\\\\\\\\' + parts[0]);\r\n"
      "  return root.length > 0 ? 1 : 0;\r\n"
      "}\r\n";
  while (script.size() < 1024) script += "// padding of a longer item script\r\n";
  return script;
}

// The text ends in a call expression, and its value is the result that is checked against "1".
void HeaderAndItemScript(benchmark::State& state) {
  tavo::DuktapeScriptEngine engine;
  const std::string text = Header() + "\r\n" + ItemScript() + "\r\ntest(\"TPL_A_deDE.cab\")";
  for (auto _ : state) {
    for (int i = 0; i < kEvaluations; ++i) {
      std::string result;
      // A failed run or any other result throws, so the benchmark never times a failing path.
      if (tavo::CScript(engine).RunScript(text, result) < 0 || result != "1") {
        throw std::runtime_error("unexpected result: " + result);
      }
      benchmark::DoNotOptimize(result);
    }
  }
  // kIsRate divides by elapsed time, which gives evaluations per second.
  state.counters["evaluations"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEvaluations, benchmark::Counter::kIsRate);
  // This is the script size as a plain value, not a rate.
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(HeaderAndItemScript)->Unit(benchmark::kMillisecond);

}  // namespace
