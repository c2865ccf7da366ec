// tavo-demo-medium: writes a data medium for tavo-datasetup from a small description,
// by default the built-in demo medium.
#include <iostream>
#include <string>
#include <vector>

#include "medium_description.h"
#include "medium_writer.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/process_runner.h"

namespace {

constexpr int kFailed = 1;
constexpr int kWrongArguments = 2;

constexpr const char* kUsage =
    "Usage: tavo-demo-medium [--description FILE] DIRECTORY\n"
    "       tavo-demo-medium --print-description\n"
    "\n"
    "Writes a data medium into DIRECTORY, which must be missing or empty: the\n"
    "cabinets of disc N in DIRECTORY/CDN, packed with gcab, and on disc 1 the\n"
    "cabinet list setup.xml (each cabinet's disc, version and files) and the\n"
    "control file. Start tavo-datasetup on DIRECTORY/CD1.\n"
    "\n"
    "The medium is described by FILE, by default by the built-in demo medium,\n"
    "which --print-description shows (a starting point for a description of your\n"
    "own). A description is an XML file:\n"
    "\n"
    "  <medium>\n"
    "    <cab name=\"WI.K.DE.CAB\" disk=\"1\" version=\"2010-06-15 06:00:00\">\n"
    "      <file name=\"data\\wi\\manual.txt\">the file's text</file>\n"
    "      <file name=\"data\\wi\\WIKAT.MDB\" size=\"2048\"/>   filler bytes\n"
    "      <database name=\"data\\IPSVRAP.MDB\">SQL</database>  a SQLite file\n"
    "      <version name=\"version\\HS2\\HS2._.DE#EH.XML\" start=\"1\" end=\"12\"\n"
    "               startdate=\"...\" enddate=\"...\"/>        a chain's version file\n"
    "    </cab>\n"
    "    <control name=\"control.xml\"><root>...</root></control>\n"
    "  </medium>\n"
    "\n"
    "Exit status: 0 when the medium was written, 1 when it could not be (the\n"
    "reason on standard error), 2 when the command line is wrong.\n";

int WrongArguments(const std::string& why) {
  std::cerr << "tavo-demo-medium: " << why << "\n\n" << kUsage;
  return kWrongArguments;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--print-description") {
    std::cout << tavo::kDemoMediumDescription;
    return 0;
  }
  std::string descriptionFile;
  std::string directory;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--description" && i + 1 < args.size()) {
      descriptionFile = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return WrongArguments("unknown option \"" + args[i] + "\"");
    } else if (directory.empty()) {
      directory = args[i];
    } else {
      return WrongArguments("one directory only");
    }
  }
  if (directory.empty()) return WrongArguments("no directory given");

  tavo::PosixFileSystem fs;
  std::string text = tavo::kDemoMediumDescription;
  if (!descriptionFile.empty()) {
    const std::optional<std::string> read = fs.ReadFile(descriptionFile);
    if (!read) {
      std::cerr << "tavo-demo-medium: cannot read " << descriptionFile << ": "
                << tavo::LastError::Text() << "\n";
      return kFailed;
    }
    text = *read;
  }
  tavo::MediumDescription medium;
  std::string error;
  if (!tavo::ParseMediumDescription(text, medium, error)) {
    std::cerr << "tavo-demo-medium: "
              << (descriptionFile.empty() ? "built-in description" : descriptionFile) << ": "
              << error << "\n";
    return kFailed;
  }
  tavo::PosixProcessRunner processes;
  tavo::MediumWriter writer(fs, processes);
  if (!writer.Write(medium, directory, std::cout, error)) {
    std::cerr << "tavo-demo-medium: " << error << "\n";
    return kFailed;
  }
  return 0;
}
