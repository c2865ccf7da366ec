// tavo-reg: add, query, delete, import and export registry entries of the store
// that tavo-datasetup uses, with the habits of the Windows reg command.
#include <iostream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "reg_arguments.h"
#include "reg_commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << tavo::kRegUsage;
    return 1;
  }
  tavo::RegArguments parsed;
  std::string error;
  if (!tavo::ParseRegArguments(args, parsed, error)) {
    std::cerr << "ERROR: " << tavo::PrintableText(error) << "\nType \"tavo-reg /?\" for usage.\n";
    return 1;
  }

  tavo::PosixFileSystem fs;
  const std::string storeFile = tavo::DefaultRegistryFile();
  tavo::RegToolContext context{[&](bool readOnly, std::string& openError) {
                                 return tavo::OpenSqliteRegistry(storeFile, &openError, readOnly ? tavo::StoreOpening::kReadOnly : tavo::StoreOpening::kCreate);
                               },
                               storeFile, fs, std::cout, std::cerr};
  return tavo::RunRegCommand(parsed, context);
}
