#pragma once
// `tavo-datasetup --verify [--json] <medium>`: whether the installed data is still
// what the medium brought, for reading or as JSON for programs.
#include <string>

#include "engine/installation_check.h"
#include "platform/platform.h"

namespace tavo {

class CAppCommandLineInfo;

std::string FormatCheckText(const InstallationCheck& check);
std::string FormatCheckJson(const InstallationCheck& check);

// Writes the check to standard output and answers its exit status (0 intact as far
// as checked, 1 problems, 2 nothing verified, with the reason on standard error).
int RunVerifyCommand(const CAppCommandLineInfo& commandLine, const Platform& platform);

}  // namespace tavo
