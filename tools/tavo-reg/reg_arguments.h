#pragma once
// The command line of tavo-reg, in the habits of the Windows reg command.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tavo {

enum class RegVerb { kHelp, kAdd, kQuery, kDelete, kImport, kExport };

struct RegArguments {
  RegVerb verb = RegVerb::kHelp;
  std::string key;                       // full key name as given (add, query, delete, export)
  std::string file;                      // import, export
  std::optional<std::string> valueName;  // /v NAME; /ve gives ""
  bool allValues = false;                // /va
  std::optional<std::string> type;       // /t
  std::optional<std::string> data;       // /d
  bool force = false;                    // /f
  bool overwriteFile = false;            // /y
  bool recurse = false;                  // /s
  RegView view = RegView::k32;           // the setup is a 32-bit program
};

// Switches ignore case. false with `error` (without the "ERROR: " prefix) on bad syntax.
bool ParseRegArguments(const std::vector<std::string>& args, RegArguments& out, std::string& error);

extern const char* const kRegUsage;

}  // namespace tavo
