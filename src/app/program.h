#pragma once
// The whole program between main and its exit status.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavo {

// The program on the real services: information flags, then the installation's
// lock, then its settings store, then the run or the plan. Answers the exit status.
int RunDataSetupProgram(const std::vector<std::string>& args, bool terminal);

// --help and --version, which need no installation: the exit status when one of
// them was given (its text printed), else nullopt.
std::optional<int> AnswerInformationFlags(const std::vector<std::string>& args);

// --plan or --verify was given: the settings are only read, and no lock is taken.
bool AsksOnlyToRead(const std::vector<std::string>& args);

// Runs tavo-datasetup with `args` (without the program name) and answers the exit
// status. `terminal`: standard input and output are a terminal.
int RunDataSetup(const std::vector<std::string>& args, const Platform& platform, bool terminal);

}  // namespace tavo
