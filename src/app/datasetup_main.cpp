// The data setup program. The application shell (start-up checks, dialog, result
// files) is not built yet; until then the program only explains how it is called.
#include <cstdio>

int main() {
  std::fputs(
      "usage: tavo-datasetup [/S] [/D | /DROPS] [/R | /RUN] [/V | /VERSION version] [directory]\n"
      "  /S        silent run: no dialog, no questions\n"
      "  /D        write the result to _dropserrortext.txt and _dropserrorlevel.txt\n"
      "  /R        start the run without waiting for OK\n"
      "  /V        data version of the control file to use\n"
      "  directory the data medium (default: the program's directory)\n"
      "This build cannot run a setup yet: the application shell is still to come.\n",
      stderr);
  return 2;
}
