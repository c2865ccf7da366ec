// The data setup program.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/program.h"

namespace {

// Someone can answer: standard input is a terminal and a user sits at it (standard
// output or error is one too, or the process has a terminal of its own). Standard
// output may go to a pipe (`| tee run.txt`) or a file; the questions go there too.
bool UserAtTerminal() {
  if (isatty(0) != 1) return false;
  if (isatty(1) == 1 || isatty(2) == 1) return true;
  const int own = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return false;
  close(own);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tavo::RunDataSetupProgram(args, UserAtTerminal());
}
