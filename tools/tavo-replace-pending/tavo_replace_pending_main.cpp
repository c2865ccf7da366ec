// tavo-replace-pending: run once at boot, before the product's services start, to put
// in place the files that tavo-datasetup could not replace because they were in use.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "pending_renames.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace {

// Has the same value 2 as kPendingStoreFailed, so a wrong command line and a refused or unreadable
// store give one exit status.
constexpr int kWrongArguments = 2;

// Written to standard output for --help, and to standard error after an unknown argument.
constexpr const char* kUsage =
    "Usage: tavo-replace-pending [--help]\n"
    "\n"
    "Carries out the file replacements that tavo-datasetup recorded for the next start\n"
    "of the system because the files were in use: in the order they were recorded,\n"
    "each new file is renamed over the file it replaces; then exactly these entries\n"
    "are removed from the store.\n"
    "\n"
    "The entries are the pairs of the value PendingFileRenameOperations of\n"
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager in the settings store\n"
    "named by TAVO_REGISTRY (default /var/lib/tavo/registry.db). Without a store there\n"
    "is nothing to do, and none is created.\n"
    "\n"
    "Only a replacement of a file by a waiting file of the setup (~waiting, eight\n"
    "hexadecimal digits, .tmp) in the same directory is carried out; any other entry,\n"
    "a deletion included, is reported and dropped. A store (or its -wal file) owned by\n"
    "neither root nor the user running this, or writable by its group or others, is\n"
    "refused as a whole.\n"
    "\n"
    "An entry whose target directory or new file no longer exists is reported and\n"
    "dropped. An entry that fails for another reason is reported and dropped too.\n"
    "Reports go to standard error, one line each; replacements done to standard output.\n"
    "\n"
    "Exit status: 0 when every entry was carried out or had nothing left to do,\n"
    "1 when an entry failed or was dropped as not the setup's, 2 when the store was\n"
    "refused or could not be read or updated, or the command line is wrong.\n";

}  // namespace

int main(int argc, char** argv) {
  // The arguments after the program name. Exactly one argument, --help or -h, prints the usage.
  // Any other non-empty list is refused, and only its first word is named.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!args.empty()) {
    std::cerr << "tavo-replace-pending: unknown argument \"" << args[0] << "\"\n\n" << kUsage;
    return kWrongArguments;
  }

  const std::string storeFile = tavo::DefaultRegistryFile();
  std::error_code statError;
  // When the store surely does not exist, nothing was recorded, so the program exits with 0
  // without creating a store. When the check itself fails, statError is set and the program goes
  // on, so the refusal check or the opening reports the problem.
  if (!std::filesystem::exists(storeFile, statError) && !statError) return tavo::kPendingAllDone;
  tavo::PosixFileSystem fs;
  // Checked against the effective user before the store is opened, so a store that another account
  // could have written is never acted on.
  if (const std::string refused = tavo::StoreRefusal(fs, storeFile, geteuid()); !refused.empty()) {
    std::cerr << "tavo-replace-pending: refused the settings store " << storeFile << ": " << refused
              << "\n";
    return tavo::kPendingStoreFailed;
  }
  std::string error;
  // On failure the reason is in error, and it is printed as one line.
  std::unique_ptr<tavo::Registry> registry = tavo::OpenSqliteRegistry(storeFile, &error, tavo::StoreOpening::kExisting);
  if (!registry) {
    std::cerr << "tavo-replace-pending: " << error << "\n";
    return tavo::kPendingStoreFailed;
  }
  // The exit status is whatever CarryOutPendingRenames returns: 0, 1 or 2, as the header declares.
  return tavo::CarryOutPendingRenames(*registry, fs, std::cout, std::cerr);
}
