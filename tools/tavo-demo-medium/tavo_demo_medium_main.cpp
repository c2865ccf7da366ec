// tavo-demo-medium: writes a data medium for tavo-datasetup from a small description,
// by default the built-in demo medium.
#include <iostream>
#include <string>
#include <vector>

#include "generated_medium.h"
#include "medium_description.h"
#include "medium_writer.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/process_runner.h"

namespace {

// Exit status for a medium that could not be read or written; 2 is kept for command line errors,
// as kUsage says.
constexpr int kFailed = 1;
constexpr int kWrongArguments = 2;

constexpr const char* kUsage =
    "Usage: tavo-demo-medium [--description FILE] [--manifest FILE] DIRECTORY\n"
    "       tavo-demo-medium --generate [--cabinets N] [--files N] [--size BYTES]\n"
    "                        [--compression mszip|none] [--discs N] [--seed N]\n"
    "                        [--manifest FILE] DIRECTORY\n"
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
    "--generate makes a large medium for tests and benchmarks instead: --cabinets\n"
    "cabinets (default 10, at most 9999) KDS._.DE.C0001.CAB, ... of --files files\n"
    "each (default 10) data\\gen\\c0001\\f00001.dat, ... of --size bytes each\n"
    "(default 4096), half word text and half noise (or word text throughout:\n"
    "--content text), packed with MSZIP or stored (--compression none), spread\n"
    "in equal blocks over --discs discs (default 1), and a control file asking\n"
    "for data version 35. The same numbers and --seed (default 1) give the same\n"
    "file contents (the cabinets differ only in the dates they store).\n"
    "\n"
    "--manifest FILE writes what each cabinet holds: an XML file of the cabinets in\n"
    "the order of the cabinet list, with disc and version, and each file's name,\n"
    "size and MD5 digest (<manifest><cab ...><file name size md5/></cab></manifest>).\n"
    "\n"
    "Exit status: 0 when the medium was written, 1 when it could not be (the\n"
    "reason on standard error), 2 when the command line is wrong.\n";

// Prints the reason and then the full usage on standard error, and returns the status main exits
// with.
int WrongArguments(const std::string& why) {
  std::cerr << "tavo-demo-medium: " << why << "\n\n" << kUsage;
  return kWrongArguments;
}

// Options that take a value and are accepted only together with --generate.
bool IsGenerateOption(const std::string& arg) {
  return arg == "--cabinets" || arg == "--files" || arg == "--size" || arg == "--compression" ||
         arg == "--discs" || arg == "--seed" || arg == "--content";
}

bool SetGenerateOption(const std::string& option, const std::string& value,
                       tavo::GeneratedMediumOptions& out) {
  // --content and --compression each take a word; anything other than their two listed words is an
  // invalid value.
  if (option == "--content") {
    if (value != "mixed" && value != "text") return false;
    out.textOnly = value == "text";
    return true;
  }
  if (option == "--compression") {
    if (value != "mszip" && value != "none") return false;
    out.compressed = value == "mszip";
    return true;
  }
  uint64_t number = 0;
  if (option == "--size") {
    constexpr uint64_t kMaxFileSize = 1ULL << 30;  // a typing error must not fill the disk
    if (!tavo::ParseCount(value, 0, kMaxFileSize, number)) return false;
    out.fileSize = number;
  } else if (option == "--seed") {
    // The seed may be any 32-bit value, 0 included.
    if (!tavo::ParseCount(value, 0, UINT32_MAX, number)) return false;
    out.seed = static_cast<uint32_t>(number);
  } else {
    // The limits of the numbered names and of the disc directories.
    const uint64_t highest = option == "--cabinets" ? 9999 : option == "--files" ? 99999 : 99;
    if (!tavo::ParseCount(value, 1, highest, number)) return false;
    // The conditional picks the field that receives the count. Only --cabinets, --files or --discs
    // reach here, since IsGenerateOption admits nothing else.
    const int count = static_cast<int>(number);
    (option == "--cabinets" ? out.cabinets
     : option == "--files"  ? out.filesPerCabinet
                            : out.discs) = count;
  }
  return true;
}

// The built-in description, or the one in `file`; false after saying why.
bool ReadDescription(tavo::FileSystem& fs, const std::string& file,
                     tavo::MediumDescription& medium) {
  // An empty file name keeps the built-in description.
  std::string text = tavo::kDemoMediumDescription;
  if (!file.empty()) {
    const std::optional<std::string> read = fs.ReadFile(file);
    if (!read) {
      std::cerr << "tavo-demo-medium: cannot read " << file << ": " << tavo::LastError::Text()
                << "\n";
      return false;
    }
    text = *read;
  }
  std::string error;
  // The message names the source, so a mistake in the built-in text reads "built-in description:
  // ...".
  if (!tavo::ParseMediumDescription(text, medium, error)) {
    std::cerr << "tavo-demo-medium: " << (file.empty() ? "built-in description" : file) << ": "
              << error << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --print-description work only as the sole argument; next to other arguments they
  // count as unknown options.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--print-description") {
    std::cout << tavo::kDemoMediumDescription;
    return 0;
  }
  std::string descriptionFile;
  std::string manifest;
  std::string directory;
  bool generate = false;
  std::vector<std::string> generateOptions;  // only with --generate
  tavo::GeneratedMediumOptions generated;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option given last without its value fails the hasValue test and is reported as an unknown
    // option, for example a trailing --manifest.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--description" && hasValue) {
      // A repeated option overrides the earlier value.
      descriptionFile = args[++i];
    } else if (arg == "--manifest" && hasValue) {
      manifest = args[++i];
    } else if (arg == "--generate") {
      generate = true;
    } else if (IsGenerateOption(arg) && hasValue) {
      // Kept so that a generate option given without --generate can be named in the error.
      generateOptions.push_back(arg);
      if (!SetGenerateOption(arg, args[++i], generated)) {
        return WrongArguments("invalid value \"" + args[i] + "\" for " + arg);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return WrongArguments("unknown option \"" + arg + "\"");
    } else if (directory.empty()) {
      directory = arg;
    } else {
      return WrongArguments("one directory only");
    }
  }
  // The directory is the one required argument, checked before the option combinations.
  if (directory.empty()) return WrongArguments("no directory given");
  if (generate && !descriptionFile.empty()) {
    return WrongArguments("--generate and --description exclude each other");
  }
  if (!generate && !generateOptions.empty()) {
    return WrongArguments(generateOptions.front() + " needs --generate");
  }
  // Checked even without --generate, where the defaults pass. More discs than cabinets would leave
  // a disc empty: 2 cabinets on 3 discs get discs 1 and 2 only.
  if (generated.discs > generated.cabinets) {
    return WrongArguments("more discs than cabinets");
  }

  tavo::PosixFileSystem fs;
  tavo::MediumDescription medium;
  std::string error;
  // A generated medium is only a description here; the writer makes its file bytes while staging.
  if (generate) {
    medium = tavo::GenerateMedium(generated);
  } else if (!ReadDescription(fs, descriptionFile, medium)) {
    return kFailed;
  }
  tavo::PosixProcessRunner processes;
  tavo::MediumWriter writer(fs, processes);
  // The writer reports each file it writes on standard output; errors go to standard error with
  // exit status 1.
  if (!writer.Write(medium, directory, std::cout, error, manifest)) {
    std::cerr << "tavo-demo-medium: " << error << "\n";
    return kFailed;
  }
  return 0;
}
