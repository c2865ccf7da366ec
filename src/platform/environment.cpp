#include "platform/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"
#include "platform/text.h"

extern char** environ;

namespace tavo {
namespace {

// Windows treats variable names without regard to case, and control files were
// written for it ("%Temp%"), so an exact match is preferred but not required.
std::optional<std::string> FindVariable(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && EqualsNoCase(item.substr(0, eq), name)) {
      return std::string(item.substr(eq + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> ExpansionOf(std::string_view name) {
  if (auto value = FindVariable(name)) return value;
  if (EqualsNoCase(name, "TEMP") || EqualsNoCase(name, "TMP")) {
    auto tmpdir = FindVariable("TMPDIR");
    if (tmpdir && !tmpdir->empty()) return tmpdir;
    return std::string("/tmp");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PosixEnvironment::Get(std::string_view name) const {
  return FindVariable(name);
}

std::string PosixEnvironment::Expand(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      pos = open;
      break;
    }
    if (auto value = ExpansionOf(text.substr(open + 1, close - open - 1))) {
      out += *value;
      pos = close + 1;
    } else {
      // Not a variable: keep the '%' and let the closing one open the next name,
      // so "100%%TEMP%" still expands %TEMP%.
      out += '%';
      pos = open + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

bool PosixEnvironment::ChangeDirectory(std::string_view path) {
  if (chdir(std::string(path).c_str()) == 0) return true;
  LastError::SetFromErrno(errno);
  return false;
}

}  // namespace tavo
