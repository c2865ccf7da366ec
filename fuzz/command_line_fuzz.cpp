// The program's arguments come from whoever starts it: every list of arguments
// must parse, and the flags and the medium's path must follow from the arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::vector<std::string>& args) {
  std::string text = what + "\narguments:";
  for (const std::string& arg : args) text += " \"" + tavo::PrintableText(arg) + "\"";
  tavo::fuzz::Fail("command_line", text);
}

bool Given(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
  for (const std::string& arg : args) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) continue;
    for (const char* name : names) {
      if (tavo::EqualsNoCase(std::string_view(arg).substr(1), name)) return true;
    }
  }
  return false;
}

bool IsOneOf(const std::string& text, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == text) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments separated by NUL, as the kernel hands them over. The last byte says
  // which of the words starting with '/' exist as paths.
  if (size == 0) return 0;
  const uint8_t existing = data[size - 1];
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size - 1);
  for (;;) {
    const size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  tavo::CAppCommandLineInfo info;
  info.ParseCommandLine(
      args, [&](const std::string& path) { return ((existing >> (path.size() % 8)) & 1) != 0; });

  // Our own flags are flags whether or not a path of that name exists.
  if (info.silentMode != Given(args, {"S"})) Fail("silent mode does not follow /S", args);
  if (info.dropsMode != Given(args, {"D", "DROPS"})) Fail("drops mode does not follow /D", args);
  if (info.runMode != Given(args, {"R", "RUN"})) Fail("run mode does not follow /R", args);
  if (!info.fileName.empty() && !IsOneOf(info.fileName, args)) {
    Fail("the medium's path is none of the arguments", args);
  }
  if (!info.versionText.empty() && !IsOneOf(info.versionText, args)) {
    Fail("the version is none of the arguments", args);
  }
  if (!info.versionText.empty() && !Given(args, {"V", "VERSION"})) {
    Fail("a version without /V", args);
  }
  // What the program then does with the path.
  (void)tavo::StripTrailingSeparators(tavo::NormalizePath(info.fileName));
  return 0;
}
