// The data setup program.
#include <unistd.h>

#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tavo::RunDataSetupProgram(args, isatty(0) == 1 && isatty(1) == 1);
}
