// The data setup program.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> answered = tavo::AnswerInformationFlags(args)) return *answered;
  std::string error;
  std::unique_ptr<tavo::PosixPlatform> platform =
      tavo::PosixPlatform::Create(&error, tavo::AsksForPlan(args));
  if (!platform) {
    // Without the settings store this is no product server.
    std::fprintf(stderr, "tavo-datasetup: %s\n", error.c_str());
    return 9;
  }
  return tavo::RunDataSetup(args, platform->Get(), isatty(0) == 1 && isatty(1) == 1);
}
