#pragma once
// What makes a directory a data medium the setup can run from.
#include <string>

#include "platform/file_system.h"

namespace tavo {

// Why `path` is no data medium: it does not exist, is no directory, or holds neither
// a cabinet list, nor a control file, nor a cabinet. Empty when it is one. The text
// names the path as given.
std::string MediumProblem(const FileSystem& fs, const std::string& path);

}  // namespace tavo
