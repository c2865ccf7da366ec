#pragma once
// Finding and loading the GUI module (see ui/gui/gui_module.h). LoadGuiFrontEnd
// of ui/front_end.h looks beside this program's file and then in
// ../lib/tavo-datasetup/ of its directory; these are its parts, for callers and
// tests that name the places themselves.
#include <memory>
#include <string>
#include <vector>

#include "ui/front_end.h"

namespace tavo {

class FileSystem;
class StopSignals;

// The module's possible paths for a program at `programPath`, in the order they
// are tried; none when the path is empty (the program's file is unknown).
std::vector<std::string> GuiModuleCandidates(const std::string& programPath);

// Loads the first of `candidates` that exists and asks it for a front end. nullptr
// with `error` set when none exists, it cannot be loaded (the toolkit's libraries
// are missing), it is not a module of this program, or there is no display. Once
// `stop` has seen a stop signal, the window's questions end as if cancelled.
std::unique_ptr<FrontEnd> LoadGuiFrontEndFrom(const std::vector<std::string>& candidates,
                                              const FileSystem& fs, std::string* error,
                                              const StopSignals* stop = nullptr);

}  // namespace tavo
