#pragma once
// Real cabinets for tests, packed with gcab.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_runner.h"

namespace tavo::test {

using CabinetFiles = std::vector<std::pair<std::string, std::string>>;  // stored name, content

// Writes `files` below `sourceDir` and packs them, in this order, into `cabinet`
// (MSZIP unless not `compress`), run from `sourceDir` so that the stored names are
// the relative paths. gcab needs a file: an empty list packs an empty ".e". The
// cabinet is packed under a plain name and renamed, so its name may hold any byte.
// True when gcab succeeded.
inline bool PackCabinet(const std::string& sourceDir, const std::string& cabinet,
                        const CabinetFiles& files, bool compress = true) {
  namespace fs = std::filesystem;
  fs::create_directories(sourceDir);
  const std::string packed = sourceDir + ".packing.cab";
  std::string command = "cd " + QuoteArgument(sourceDir) + " && gcab -c " +
                        (compress && !files.empty() ? "-z " : "") + QuoteArgument(packed);
  for (const auto& [name, content] : files) {
    const fs::path path = fs::path(sourceDir) / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    command += " " + QuoteArgument(name);
  }
  if (files.empty()) {
    std::ofstream(fs::path(sourceDir) / ".e", std::ios::binary);
    command += " .e";
  }
  if (std::system((command + " >/dev/null").c_str()) != 0) return false;
  std::error_code error;
  fs::rename(packed, cabinet, error);
  return !error;
}

}  // namespace tavo::test
