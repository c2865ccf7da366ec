#pragma once
// The commands of tavo-reg over a registry store and the file system.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "reg_arguments.h"

namespace tavo {

struct RegToolContext {
  // Opens the store; nullptr with `error` set when it cannot be opened.
  std::function<std::unique_ptr<Registry>(bool readOnly, std::string& error)> openStore;
  std::string storeName;  // for messages
  FileSystem& fs;
  std::ostream& out;
  std::ostream& err;
};

// Runs one command and answers the exit status: 0 on success, 1 on any error,
// which is written to `err` as one line starting with "ERROR: ".
int RunRegCommand(const RegArguments& args, RegToolContext& context);

}  // namespace tavo
